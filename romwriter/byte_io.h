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

// Index of the first byte where a and b differ, or n. Equal stretches go 128 bytes at a time as
// sixteen-byte vectors read without alignment (the compiler's vector type: no library, and
// plain words where the target has no vector registers), then eight-byte words, then bytes
// inside the differing stretch.
// No vector crosses a function boundary, so targets without vector registers keep their ABI.
typedef uint64_t Vector16 __attribute__((vector_size(16)));
inline bool StretchDiffers(const uint8_t* a, const uint8_t* b) {
    Vector16 d = {0, 0};
    for (size_t k = 0; k < 128; k += 16) {
        Vector16 x, y;
        __builtin_memcpy(&x, a + k, 16);
        __builtin_memcpy(&y, b + k, 16);
        d |= x ^ y;
    }
    return (d[0] | d[1]) != 0;
}
inline uint64_t UnalignedWord(const uint8_t* p) {
    uint64_t w;
    __builtin_memcpy(&w, p, 8);
    return w;
}
inline size_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = 0;
    for (; i + 128 <= n && !StretchDiffers(a + i, b + i); i += 128) {
    }
    for (; i + 8 <= n && UnalignedWord(a + i) == UnalignedWord(b + i); i += 8) {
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
