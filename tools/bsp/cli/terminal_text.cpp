/*
 * Decodes UTF-8 to make outside text printable and to measure it in terminal columns. Escaped,
 * DisplayWidth and FitPrefix walk the text with Decode and step over one byte when it returns
 * length 0, so their loops keep advancing. Measure text after escaping it: an undecodable byte
 * counts one column here but takes four once written as \xff.
 */
#include "tools/bsp/cli/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace bsp::cli {
namespace {

// One UTF-8 sequence at text[at]: its code point and length; length 0 for a byte that starts
// no valid sequence (overlong forms and surrogates included).
struct Decoded {
    uint32_t codePoint;
    size_t length;
};

// Needs at < text.size(), since the lead byte is read without a check.
Decoded Decode(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
    const uint8_t lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || at + length > text.size() || lead >= 0xF8) return {0, 0};
    // The shift leaves the lead byte's payload bits: for C3 A9 the mask is 0x1F, which gives 3,
    // and the loop makes it 3 << 6 | 0x29 = 0xE9.
    uint32_t cp = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {0, 0};
        cp = cp << 6 | (byte(i) & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. E0 80 80 decodes to
    // 0, below 0x800, and is refused as overlong.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return {0, 0};
    return {cp, length};
}

bool NeedsEscape(uint32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F;
}

size_t Columns(uint32_t cp) {
    if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x200B && cp <= 0x200D) || cp == 0xFEFF) return 0;
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
                      (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD);
    return wide ? 2 : 1;
}

// Printable ASCII is shown as it is, one column a byte: most text takes this path.
bool IsPlainAscii(std::string_view text) {
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned, they fail the second.
        if (ch < 0x20 || ch > 0x7E) return false;
    }
    return true;
}

}  // namespace

Utf8Char DecodeUtf8(std::string_view text, size_t at) {
    const Decoded d = Decode(text, at);
    return {d.codePoint, d.length};
}

std::string Escaped(std::string_view text) {
    if (IsPlainAscii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const Decoded d = Decode(text, at);
        char escape[12];
        if (d.length == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<uint8_t>(text[at]));
            out += escape;
            ++at;
            continue;
        }
        if (!NeedsEscape(d.codePoint)) {
            out.append(text, at, d.length);
        } else if (d.codePoint == '\n') {
            out += "\\n";
        } else if (d.codePoint == '\t') {
            out += "\\t";
        } else if (d.codePoint == '\r') {
            out += "\\r";
        } else if (d.codePoint < 0x80) {
            std::snprintf(escape, sizeof escape, "\\x%02x", d.codePoint);
            out += escape;
        } else {
            std::snprintf(escape, sizeof escape, "\\u%04x", d.codePoint);
            out += escape;
        }
        at += d.length;
    }
    return out;
}

// The escapes are printable ASCII themselves, so escaping a text twice changes nothing more.
void Escape(std::string& text) {
    if (!IsPlainAscii(text)) text = Escaped(text);
}

size_t DisplayWidth(std::string_view text) {
    if (IsPlainAscii(text)) return text.size();
    size_t width = 0;
    for (size_t at = 0; at < text.size();) {
        const Decoded d = Decode(text, at);
        width += d.length == 0 ? 1 : Columns(d.codePoint);
        at += d.length == 0 ? 1 : d.length;
    }
    return width;
}

std::string_view FitPrefix(std::string_view text, size_t columns) {
    size_t width = 0;
    for (size_t at = 0; at < text.size();) {
        const Decoded d = Decode(text, at);
        const size_t w = d.length == 0 ? 1 : Columns(d.codePoint);
        // A wide character that would straddle the limit is left out: two of them in 3 columns
        // give the first alone. Zero-width marks after the last character that fits stay with it.
        // The result is a view into text, empty when even the first character is too wide.
        if (width + w > columns) return text.substr(0, at);
        width += w;
        at += d.length == 0 ? 1 : d.length;
    }
    return text;
}

}  // namespace bsp::cli
