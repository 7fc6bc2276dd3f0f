#include "tools/core/hex_bytes.h"

namespace bsp::core {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

namespace {

bool IsSeparator(char c) { return c == ' ' || c == ':' || c == ','; }

}  // namespace

std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text, std::string& error) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    std::vector<uint8_t> out;
    int high = -1;  // the first digit of a byte seen, waiting for its second
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsSeparator(c)) {
            if (high >= 0) {
                error = "a byte is two hexadecimal digits (a lone digit before position " +
                        std::to_string(i + 1) + ")";
                return std::nullopt;
            }
            continue;
        }
        const int digit = HexDigit(c);
        if (digit < 0) {
            error = "'" + std::string(1, c) + "' at position " + std::to_string(i + 1) +
                    " is not a hexadecimal digit";
            return std::nullopt;
        }
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0) {
        error = "a byte is two hexadecimal digits (an odd number of digits)";
        return std::nullopt;
    }
    return out;
}

std::string HexString(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

}  // namespace bsp::core
