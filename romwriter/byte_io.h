#pragma once
// Little-endian field access and plain byte operations for the plug-in. Every persistent or
// shared record is read and written through these, never through casts of unaligned pointers.
#include <cstddef>
#include <cstdint>

namespace romwriter {

inline uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void Write16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Write32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Write64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void CopyBytes(void* dst, const void* src, size_t n) { __builtin_memcpy(dst, src, n); }
inline void FillBytes(void* dst, uint8_t value, size_t n) { __builtin_memset(dst, value, n); }
inline bool SameBytes(const void* a, const void* b, size_t n) {
    return __builtin_memcmp(a, b, n) == 0;
}

// Index of the first byte where a and b differ, or n. Compares 64 bytes at a time as eight-byte
// words read without alignment (kept in registers: no copy through memory), then byte by byte
// inside the differing stretch.
inline uint64_t UnalignedWord(const uint8_t* p) {
    uint64_t w;
    __builtin_memcpy(&w, p, 8);
    return w;
}
inline uint64_t WordsDiffer(const uint8_t* a, const uint8_t* b, size_t words) {
    uint64_t d = 0;
    for (size_t k = 0; k < words; ++k) d |= UnalignedWord(a + 8 * k) ^ UnalignedWord(b + 8 * k);
    return d;
}
inline size_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = 0;
    for (; i + 64 <= n && WordsDiffer(a + i, b + i, 8) == 0; i += 64) {
    }
    for (; i + 8 <= n && WordsDiffer(a + i, b + i, 1) == 0; i += 8) {
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Four ASCII characters as the u32 they form when stored in memory order.
constexpr uint32_t Tag(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

}  // namespace romwriter
