#include "tools/core/variable_names.h"

#include <cstdio>

#include "tools/common/cli_numbers.h"
#include "tools/core/guid_text.h"
#include "tools/core/unicode_text.h"

namespace bsp::core {
namespace {

struct Attribute {
    const char* shortName;
    const char* longName;
    uint32_t bit;
};
constexpr Attribute kAttributes[] = {
    {"nv", "Non-Volatile", 0x01},
    {"bs", "Boot Service Access", 0x02},
    {"rt", "Runtime Service Access", 0x04},
    {"hw", "Hardware Error Record", 0x08},
    {"auth", "Authenticated Write Access", 0x10},
    {"time", "Time-Based Authenticated Write Access", 0x20},
    {"append", "Append Write", 0x40},
};

constexpr size_t kGuidLength = 36;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// GUID-Name, or what was meant as one: the dashes where a GUID has them, or five groups of
// hexadecimal digits each followed by a dash; then the name. The GUID is checked when it is
// parsed, so a wrong digit, or one too few or too many, is refused rather than taken into a
// name. The length of the GUID part, or 0.
size_t GuidNamePrefix(std::string_view text) {
    bool dashes = text.size() > kGuidLength + 1;
    for (size_t dash : {8, 13, 18, 23, 36}) dashes = dashes && text[dash] == '-';
    if (dashes) return kGuidLength;
    size_t at = 0;
    for (int group = 0; group < 5; ++group) {
        const size_t start = at;
        while (at < text.size() && IsHexDigit(text[at])) ++at;
        if (at == start || at >= text.size() || text[at] != '-') return 0;
        ++at;
    }
    return at < text.size() && at >= kGuidLength - 4 ? at - 1 : 0;
}

std::string HexBit(uint32_t bit) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", bit);
    return text;
}

}  // namespace

std::optional<VariableName> ParseVariableName(std::string_view text, std::string_view guidOption,
                                              std::string& error) {
    VariableName out;
    std::string_view name = text;
    std::optional<EFI_GUID> guid;
    if (!guidOption.empty()) {
        guid = ParseGuid(guidOption);
        if (!guid) {
            error =
                "'" + std::string(guidOption) + "' is not a GUID (8-4-4-4-12 hexadecimal digits)";
            return std::nullopt;
        }
    } else if (const size_t length = GuidNamePrefix(text); length > 0) {
        // A GUID with a typo must not become part of a new variable's name.
        const std::string_view prefix = text.substr(0, length);
        guid = length == kGuidLength ? ParseGuid(prefix) : std::nullopt;
        if (!guid) {
            error = "'" + std::string(prefix) + "' is not a GUID (8-4-4-4-12 hexadecimal digits)";
            return std::nullopt;
        }
        name = text.substr(length + 1);
    }
    if (name.empty()) {
        error = "a variable needs a name";
        return std::nullopt;
    }
    std::string why;
    std::optional<std::u16string> wide = Utf8ToUtf16(name, why);
    if (!wide) {
        error = "the variable name is " + why;
        return std::nullopt;
    }
    const bool database = name == "db" || name == "dbx" || name == "dbt" || name == "dbr";
    out.guid = guid ? *guid : database ? kImageSecurityGuid : kGlobalVariableGuid;
    out.name = *wide;
    out.text = std::string(name);
    return out;
}

std::string VariableId(const EFI_GUID& guid, const std::string& name) {
    return GuidText(guid) + "-" + name;
}

std::optional<uint32_t> ParseAttributes(std::string_view text, std::string& error) {
    uint32_t out = 0;
    if (const std::optional<uint32_t> number = ParseWord(std::string(text))) {
        out = *number;
    } else if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        error = "'" + std::string(text) + "' is not an attribute value (a number up to 0x7F)";
        return std::nullopt;
    } else {
        size_t at = 0;
        while (at <= text.size()) {
            const size_t stop = std::min(text.find_first_of(",|", at), text.size());
            const std::string_view word = text.substr(at, stop - at);
            const Attribute* found = nullptr;
            for (const Attribute& a : kAttributes) {
                if (word == a.shortName) found = &a;
            }
            if (found == nullptr) {
                error = "'" + std::string(word) +
                        "' is not an attribute (nv, bs, rt, hw, auth, time, append, or a number)";
                return std::nullopt;
            }
            out |= found->bit;
            at = stop + 1;
        }
    }
    if (out & ~kAttributesDefined) {
        error = "attributes " + HexBit(out) + " hold bits no attribute defines (at most 0x7F)";
        return std::nullopt;
    }
    return out;
}

namespace {
std::vector<std::string> Names(uint32_t attributes, const char* Attribute::*name) {
    std::vector<std::string> out;
    for (const Attribute& a : kAttributes) {
        if (attributes & a.bit) out.push_back(a.*name);
    }
    if (attributes & ~kAttributesDefined) out.push_back(HexBit(attributes & ~kAttributesDefined));
    return out;
}
}  // namespace

std::vector<std::string> AttributeNames(uint32_t attributes) {
    return Names(attributes, &Attribute::shortName);
}

std::string AttributeList(uint32_t attributes) {
    std::string out;
    for (const std::string& n : AttributeNames(attributes)) {
        if (!out.empty()) out += ',';
        out += n;
    }
    return out.empty() ? "-" : out;
}

std::vector<std::string> AttributeLongNames(uint32_t attributes) {
    return Names(attributes, &Attribute::longName);
}

}  // namespace bsp::core
