#include "tools/bsp/cli/hex_dump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace bsp::cli {
namespace {

constexpr size_t kLine = 16;

std::string Line(std::span<const uint8_t> bytes, size_t at) {
    char offset[32];
    std::snprintf(offset, sizeof offset, "%08zx  ", at);
    std::string hex = offset, text;
    for (size_t i = 0; i < kLine; ++i) {
        if (at + i < bytes.size()) {
            const uint8_t b = bytes[at + i];
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02x ", b);
            hex += byte;
            text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
        } else {
            hex += "   ";
        }
        if (i == 7) hex += ' ';
    }
    return hex + " |" + text + "|\n";
}

}  // namespace

std::string HexDump(std::span<const uint8_t> bytes) {
    std::string out;
    bool starred = false;
    for (size_t at = 0; at < bytes.size(); at += kLine) {
        const bool full = at + kLine <= bytes.size();
        if (at >= kLine && full && std::memcmp(&bytes[at], &bytes[at - kLine], kLine) == 0) {
            if (!starred) out += "*\n";
            starred = true;
            continue;
        }
        starred = false;
        out += Line(bytes, at);
    }
    if (!bytes.empty()) {
        char end[32];
        std::snprintf(end, sizeof end, "%08zx\n", bytes.size());
        out += end;
    }
    return out;
}

}  // namespace bsp::cli
