#include "tools/core/guid_text.h"

#include <cstring>

#include "tools/core/hex_bytes.h"

namespace bsp::core {
std::optional<EFI_GUID> ParseGuid(std::string_view s) {
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    if (s.size() != 36) return std::nullopt;
    uint8_t bytes[16];
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != '-') return std::nullopt;
            continue;
        }
        const int high = HexDigit(s[i]), low = HexDigit(s[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[n++] = static_cast<uint8_t>(high << 4 | low);
        ++i;
    }
    // The first three fields are numbers, the last eight bytes are bytes.
    EFI_GUID g;
    g.Data1 = static_cast<UINT32>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    g.Data2 = static_cast<UINT16>(bytes[4] << 8 | bytes[5]);
    g.Data3 = static_cast<UINT16>(bytes[6] << 8 | bytes[7]);
    std::memcpy(g.Data4, bytes + 8, 8);
    return g;
}

std::string GuidText(const EFI_GUID& g) {
    // "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", without the formatter: listings
    // print thousands.
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(36, '-');
    size_t at = 0;
    const auto put = [&](uint32_t value, size_t digits) {
        for (size_t i = digits; i-- > 0; value >>= 4) text[at + i] = kDigits[value & 0xF];
        at += digits;
    };
    put(g.Data1, 8);
    ++at;
    put(g.Data2, 4);
    ++at;
    put(g.Data3, 4);
    ++at;
    for (size_t i = 0; i < 8; ++i) {
        put(g.Data4[i], 2);
        if (i == 1) ++at;
    }
    return text;
}

bool SameGuid(const EFI_GUID& a, const EFI_GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, 8) == 0;
}

}  // namespace bsp::core
