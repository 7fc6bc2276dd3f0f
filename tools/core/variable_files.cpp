#include "tools/core/variable_files.h"

#include <cerrno>

#include "tools/core/boot_variable_shapes.h"
#include "tools/core/guid_text.h"
#include "tools/core/unicode_text.h"

namespace bsp::core {
namespace {

constexpr size_t kGuidLength = 36;
constexpr size_t kAttributesSize = 4;

constexpr EFI_GUID kLinuxCrashGuid = {
    0xCFC8FC79, 0xBE2E, 0x4DDC, {0x97, 0xF0, 0x9F, 0x98, 0xBF, 0xE2, 0x98, 0xA0}};

enum class Shape { kAny, kUint16, kUint16List, kLoadOption, kDevicePath, kAsciiString };

// The boot manager's variables of the global GUID, which efivarfs leaves writable and whose
// data it checks. The first pattern that matches decides; a trailing '*' matches any rest of
// the name, so each such pattern comes after the exact names it would also match.
struct GlobalVariableRule {
    std::u16string_view pattern;
    Shape shape;
};
constexpr GlobalVariableRule kGlobalVariableRules[] = {
    {u"BootNext", Shape::kUint16},      {u"BootOrder", Shape::kUint16List},
    {u"Boot*", Shape::kLoadOption},     {u"DriverOrder", Shape::kUint16List},
    {u"Driver*", Shape::kLoadOption},   {u"ConIn", Shape::kDevicePath},
    {u"ConInDev", Shape::kDevicePath},  {u"ConOut", Shape::kDevicePath},
    {u"ConOutDev", Shape::kDevicePath}, {u"ErrOut", Shape::kDevicePath},
    {u"ErrOutDev", Shape::kDevicePath}, {u"Lang", Shape::kAsciiString},
    {u"OsIndications", Shape::kAny},    {u"PlatformLang", Shape::kAsciiString},
    {u"Timeout", Shape::kUint16},
};

bool Matches(std::u16string_view name, std::u16string_view pattern) {
    if (!pattern.empty() && pattern.back() == u'*') {
        return name.substr(0, pattern.size() - 1) == pattern.substr(0, pattern.size() - 1);
    }
    return name == pattern;
}

const GlobalVariableRule* RuleOf(const VariableRef& variable) {
    if (!SameGuid(variable.guid, kGlobalVariableGuid)) return nullptr;
    for (const GlobalVariableRule& rule : kGlobalVariableRules) {
        if (Matches(variable.name, rule.pattern)) return &rule;
    }
    return nullptr;
}

bool IsHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Boot####/Driver####: only a name with four hex digits after the prefix is a load option
// (BootCurrent, BootOptionSupport... are not), and it may carry nothing after them.
bool IsLoadOptionOf(std::u16string_view name, size_t prefix, std::span<const uint8_t> data) {
    constexpr size_t kDigits = 4;
    for (size_t i = prefix; i < prefix + kDigits; ++i) {
        if (i >= name.size() || !IsHexDigit(name[i])) return true;
    }
    return name.size() == prefix + kDigits && IsLoadOption(data);
}

}  // namespace

std::string VariableFileName(const EFI_GUID& guid, const std::u16string& name) {
    if (name.empty() || !IsValidUtf16(name)) return {};
    for (const char16_t c : name) {
        if (c == u'/' || c == 0) return {};
    }
    return Utf16ToUtf8(name) + "-" + GuidText(guid);
}

std::optional<VariableRef> ParseVariableFileName(std::string_view fileName) {
    if (fileName.size() < kGuidLength + 2) return std::nullopt;
    const size_t split = fileName.size() - kGuidLength - 1;
    const std::string_view guidText = fileName.substr(split + 1);
    if (fileName[split] != '-' || guidText.front() == '{') return std::nullopt;
    const std::optional<EFI_GUID> guid = ParseGuid(guidText);
    if (!guid) return std::nullopt;
    std::string why;
    std::optional<std::u16string> name = Utf8ToUtf16(fileName.substr(0, split), why);
    if (!name) return std::nullopt;
    return VariableRef{*guid, *name};
}

bool WritableByDefault(const VariableRef& variable) {
    return SameGuid(variable.guid, kLinuxCrashGuid) || RuleOf(variable) != nullptr;
}

bool AcceptsVariableData(const VariableRef& variable, std::span<const uint8_t> data) {
    const GlobalVariableRule* rule = RuleOf(variable);
    if (rule == nullptr) return true;
    switch (rule->shape) {
        case Shape::kAny:
            return true;
        case Shape::kUint16:
            return data.size() == 2;
        case Shape::kUint16List:
            return data.size() % 2 == 0;
        case Shape::kLoadOption:
            return IsLoadOptionOf(variable.name, rule->pattern.size() - 1, data);
        case Shape::kDevicePath:
            return IsDevicePathList(data);
        case Shape::kAsciiString:
            return IsAsciiString(data);
    }
    return false;
}

int ErrnoOfStatus(EFI_STATUS status) {
    switch (status) {
        case EFI_SUCCESS:
            return 0;
        case EFI_OUT_OF_RESOURCES:
            return ENOSPC;
        case EFI_DEVICE_ERROR:
            return EIO;
        case EFI_WRITE_PROTECTED:
            return EROFS;
        case EFI_SECURITY_VIOLATION:
            return EACCES;
        case EFI_NOT_FOUND:
            return ENOENT;
        case EFI_ABORTED:
            return EINTR;
        default:
            return EINVAL;  // EFI_INVALID_PARAMETER and every status without an errno
    }
}

std::vector<uint8_t> VariableFileContent(uint32_t attributes, std::span<const uint8_t> data) {
    std::vector<uint8_t> bytes(kAttributesSize + data.size());
    for (size_t i = 0; i < kAttributesSize; ++i)
        bytes[i] = static_cast<uint8_t>(attributes >> (8 * i));
    std::copy(data.begin(), data.end(), bytes.begin() + kAttributesSize);
    return bytes;
}

std::optional<VariableFileWrite> ParseVariableFileWrite(const VariableRef& variable,
                                                        std::span<const uint8_t> bytes) {
    if (bytes.size() < kAttributesSize) return std::nullopt;
    VariableFileWrite write;
    for (size_t i = 0; i < kAttributesSize; ++i) write.attributes |= uint32_t{bytes[i]} << (8 * i);
    if ((write.attributes & ~kAttributesDefined) != 0) return std::nullopt;
    write.data.assign(bytes.begin() + kAttributesSize, bytes.end());
    // The bytes of this write alone, an append's too, and none for a deletion by attributes.
    if (!AcceptsVariableData(variable, write.data)) return std::nullopt;
    return write;
}

int WriteVariableFile(RunningBoard& board, const VariableRef& variable,
                      const VariableFileWrite& write) {
    const EFI_STATUS status =
        board.Client().SetVariable(variable.name, variable.guid, write.attributes, write.data);
    if (status == EFI_NOT_FOUND) return EIO;  // nothing to delete, say
    return ErrnoOfStatus(status);
}

}  // namespace bsp::core
