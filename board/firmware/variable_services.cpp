/*
 * Converts GUIDs between registry text and the 16 stored bytes. Both directions apply the same
 * reordering of the first three groups, so parsing the printed text gives the same bytes back.
 */
#include "board/firmware/variable_services.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace board {

std::optional<Guid> Guid::Parse(const std::string& text) {
    // 8-4-4-4-12 hexadecimal digits.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-') {
        return std::nullopt;
    }
    std::string hex;
    for (char c : text) {
        if (c == '-') continue;
        // The cast matters because isxdigit is undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        hex += c;
    }
    auto byteAt = [&](size_t i) {
        return static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    };
    Guid g;
    // The first three groups are stored little-endian.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    // For text starting EC87D643, order[0] is 3, so the first stored byte is 43, followed by D6 87
    // EC.
    for (int i = 0; i < 16; ++i) g.bytes[i] = byteAt(order[i]);
    return g;
}

std::string Guid::ToString() const {
    // 36 characters and the terminating zero.
    char text[37];
    const auto& b = bytes;
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[3],
                  b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

}  // namespace board
