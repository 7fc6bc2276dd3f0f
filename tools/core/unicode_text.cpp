#include "tools/core/unicode_text.h"

#include <cstdint>
#include <cstdio>

namespace bsp::core {
namespace {

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Position(size_t at) { return " at byte " + std::to_string(at + 1); }

}  // namespace

std::optional<std::u16string> Utf8ToUtf16(std::string_view s, std::string& error) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const uint8_t lead = static_cast<uint8_t>(s[i]);
        const size_t length = lead < 0x80                   ? 1
                              : lead >= 0xC2 && lead < 0xE0 ? 2
                              : lead >= 0xE0 && lead < 0xF0 ? 3
                              : lead >= 0xF0 && lead < 0xF5 ? 4
                                                            : 0;
        if (length == 0 || i + length > s.size()) {
            error = "not valid UTF-8" + Position(i);
            return std::nullopt;
        }
        uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const uint8_t next = static_cast<uint8_t>(s[i + k]);
            if ((next & 0xC0) != 0x80) {
                error = "not valid UTF-8" + Position(i);
                return std::nullopt;
            }
            cp = cp << 6 | (next & 0x3F);
        }
        static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            error = "not valid UTF-8" + Position(i);
            return std::nullopt;
        }
        if (cp == 0) {
            error = "a name cannot hold a NUL character";
            return std::nullopt;
        }
        if (cp >= 0x10000) {
            // Stored as a surrogate pair it would read as two characters that are no text
            // in UCS-2, which the firmware and the OS's variable file system speak.
            char code[16];
            std::snprintf(code, sizeof code, "U+%X", static_cast<unsigned>(cp));
            error = std::string("not UCS-2: ") + code + Position(i) + " lies beyond U+FFFF";
            return std::nullopt;
        }
        out += static_cast<char16_t>(cp);
        i += length;
    }
    return out;
}

bool IsValidUtf16(std::u16string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= 0xDC00 && s[i] < 0xE000) return false;
        if (s[i] >= 0xD800 && s[i] < 0xDC00) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] >= 0xE000) return false;
            ++i;
        }
    }
    return true;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        const bool high = cp >= 0xD800 && cp < 0xDC00;
        if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        } else if (cp >= 0xD800 && cp < 0xE000) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", cp);
            out += escape;
            continue;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

}  // namespace bsp::core
