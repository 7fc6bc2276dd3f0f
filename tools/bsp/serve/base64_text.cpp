/*
 * Decodes base64 strictly, four characters at a time into up to three bytes, and refuses the whole
 * text at the first character or padding that does not fit. Empty text gives an empty vector, not
 * a failure.
 */
#include "tools/bsp/serve/base64_text.h"

namespace bsp::serve {
namespace {

int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        const size_t padding = last ? (text[at + 3] == '=') + (text[at + 2] == '=') : 0;
        if (padding == 1 && text[at + 2] == '=') return std::nullopt;  // "x=y=" is not padding
        uint32_t group = 0;
        for (size_t i = 0; i < 4; ++i) {
            // Only trailing padding counts as zero; an = elsewhere reaches Sextet and is refused.
            const int v = i >= 4 - padding ? 0 : Sextet(text[at + i]);
            if (v < 0) return std::nullopt;
            group = group << 6 | static_cast<uint32_t>(v);
        }
        // The bits the padding leaves over are zero in canonical base64.
        if ((padding == 1 && (group & 0xFF)) || (padding == 2 && (group & 0xFFFF)))
            return std::nullopt;
        // For "TWE=" the group is 0x4D6100: padding is 1, so 0x4D and 0x61 are written and the
        // zero low byte is dropped.
        out.push_back(static_cast<uint8_t>(group >> 16));
        if (padding < 2) out.push_back(static_cast<uint8_t>(group >> 8));
        if (padding < 1) out.push_back(static_cast<uint8_t>(group));
    }
    return out;
}

}  // namespace bsp::serve
