#include "tools/bsp/nvram_image.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "board/profile/file_io.h"
#include "board/devices/flash_chip.h"
#include "board/profile/state_registry.h"

namespace bsp::nvram {

bool LockImage(const std::string& path, board::LockMode mode, ImageLock& lock,
               std::string& error) {
    std::string linkError;
    const std::filesystem::path file = board::FollowLinks(path, linkError);
    if (file.empty()) {
        error = linkError;
        return false;
    }
    const std::filesystem::path dir =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    // The directory first, as the board takes it, so two commands never wait on each other.
    if (std::filesystem::exists(dir / board::StateRegistry::kMarkerFile, ec) &&
        !lock.directory.Acquire(dir, mode, error)) {
        return false;
    }
    if (!std::filesystem::exists(file, ec)) return true;  // ReadFile says what is wrong
    return lock.file.Acquire(file, mode, error);
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    // Nothing the tool reads (an image, a value) is larger than the flash.
    return board::ReadRegularFile(path, board::FlashChip::kDefaultSize, out, error);
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string& error, bool force) {
    board::AtomicWriteOptions options;
    options.replaceReadOnly = force;
    // The board function returns the error text, and an empty one means success, so error is also
    // cleared when the write works.
    error = board::WriteFileAtomically(path, bytes, options);
    return error.empty();
}

// Codes missing from the table are shown in hexadecimal. The texts for the two EFI_WARN_ codes
// name what happened to the store, not the general UEFI meaning.
std::string StatusName(EFI_STATUS status) {
    struct Name {
        EFI_STATUS code;
        const char* text;
    } names[] = {
        {EFI_SUCCESS, "success"},
        {EFI_INVALID_PARAMETER, "invalid parameter"},
        {EFI_UNSUPPORTED, "unsupported"},
        {EFI_BUFFER_TOO_SMALL, "buffer too small"},
        {EFI_DEVICE_ERROR, "device error"},
        {EFI_WRITE_PROTECTED, "write protected"},
        {EFI_OUT_OF_RESOURCES, "out of resources (store full)"},
        {EFI_VOLUME_CORRUPTED, "volume corrupted"},
        {EFI_NOT_FOUND, "not found"},
        {EFI_ACCESS_DENIED, "access denied"},
        {EFI_ABORTED, "aborted"},
        {EFI_MEDIA_CHANGED, "media changed"},
        {EFI_WARN_WRITE_FAILURE, "store rebuilt"},
        {EFI_WARN_STALE_DATA, "store taken over"},
    };
    for (const Name& n : names) {
        if (n.code == status) return n.text;
    }
    char text[32];
    std::snprintf(text, sizeof text, "status 0x%llx", static_cast<unsigned long long>(status));
    return text;
}

// Gives the form ParseGuid reads, always in upper case. Its 36 characters and the final zero fit
// in the 40 bytes.
std::string GuidText(const EFI_GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::optional<EFI_GUID> ParseGuid(const std::string& s) {
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        return std::nullopt;
    std::string hex;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '-') continue;
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
        hex += s[i];
    }
    // Takes n digits from position at, counted without the dashes.
    // 8BE4DF61-93CA-11D2-AA0D-00E098032B8C gives Data1 0x8BE4DF61, Data2 0x93CA and Data3 0x11D2;
    // Data4 starts with 0xAA at position 16 and ends with 0x8C at position 30.
    auto field = [&](size_t at, size_t n) { return std::stoull(hex.substr(at, n), nullptr, 16); };
    EFI_GUID g;
    g.Data1 = static_cast<UINT32>(field(0, 8));
    g.Data2 = static_cast<UINT16>(field(8, 4));
    g.Data3 = static_cast<UINT16>(field(12, 4));
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<UINT8>(field(16 + 2 * i, 2));
    return g;
}

// The first byte gives the length of the sequence, and each length test also keeps the reads
// inside the string. C3 A9 becomes (3 << 6) | 0x29, which is 0xE9.
std::u16string Utf8ToUtf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        size_t n = 1;
        if (c >= 0xF0 && i + 3 < s.size()) {
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                 (s[i + 3] & 0x3F);
            n = 4;
        } else if (c >= 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < s.size()) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            n = 2;
        }
        // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper bits 0x3D
        // give D83D and whose lower ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] < 0xE000) {
            // Joins a pair and steps over its second half: D83D DE00 becomes 0x10000 + 0xF400 +
            // 0x200, which is 0x1F600. A half without its partner skips this and is written as
            // three bytes.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6)),
                out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12)),
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // Four bytes carry 3, 6, 6 and 6 bits, so 0x1F600 becomes F0 9F 98 80.
            out += static_cast<char>(0xF0 | (cp >> 18)),
                out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

}  // namespace bsp::nvram
