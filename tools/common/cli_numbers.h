#pragma once
// Numbers typed on a command line: decimal or 0x-prefixed hexadecimal, the whole text, within
// the width asked for. Shared by bsp and its 32-bit companion.
#include <cstdint>
#include <optional>
#include <string>

namespace bsp {

inline std::optional<uint64_t> ParseNumber(const std::string& text, uint64_t maximum) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty()) return std::nullopt;
    const uint64_t base = hex ? 16 : 10;
    uint64_t v = 0;
    for (char c : digits) {
        uint64_t d;
        if (c >= '0' && c <= '9') {
            d = static_cast<uint64_t>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
            d = static_cast<uint64_t>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
            d = static_cast<uint64_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        if (v > (maximum - d) / base) return std::nullopt;  // would pass the maximum
        v = v * base + d;
    }
    return v;
}

inline std::optional<uint32_t> ParseWord(const std::string& text) {
    const std::optional<uint64_t> v = ParseNumber(text, UINT32_MAX);
    if (!v) return std::nullopt;
    return static_cast<uint32_t>(*v);
}

}  // namespace bsp
