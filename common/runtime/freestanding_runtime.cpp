// The routines a compiler may emit calls to in freestanding code. The deliverable images
// carry their own copies so that they import nothing from a C runtime.
#include <cstddef>

namespace {
// An eight-byte word read or written at any alignment; the routines move whole words and
// finish the last bytes one at a time.
// A packed one-member struct is what both compilers (and the alignment sanitizer) take as a
// word of alignment 1; on x86 each access is a plain load or store.
struct __attribute__((packed, may_alias)) Word {
    unsigned long long value;
};
constexpr size_t kWord = sizeof(unsigned long long);

inline unsigned long long Load(const unsigned char* p) {
    return reinterpret_cast<const Word*>(p)->value;
}
inline void Store(unsigned char* p, unsigned long long v) { reinterpret_cast<Word*>(p)->value = v; }
}  // namespace

extern "C" {

void* memcpy(void* dst, const void* src, size_t n) {
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    // Four words a step, so that the compiler can move them as vector registers.
    for (; n >= 4 * kWord; n -= 4 * kWord, d += 4 * kWord, s += 4 * kWord) {
        const unsigned long long w0 = Load(s), w1 = Load(s + kWord), w2 = Load(s + 2 * kWord),
                                 w3 = Load(s + 3 * kWord);
        Store(d, w0), Store(d + kWord, w1), Store(d + 2 * kWord, w2), Store(d + 3 * kWord, w3);
    }
    for (; n >= kWord; n -= kWord, d += kWord, s += kWord) Store(d, Load(s));
    while (n--) *d++ = *s++;
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    if (d < s) {
        for (; n >= kWord; n -= kWord, d += kWord, s += kWord) Store(d, Load(s));
        while (n--) *d++ = *s++;
    } else {
        for (; n >= kWord; n -= kWord) {
            Store(d + n - kWord, Load(s + n - kWord));
        }
        while (n--) d[n] = s[n];
    }
    return dst;
}

void* memset(void* dst, int c, size_t n) {
    auto* d = static_cast<unsigned char*>(dst);
    const unsigned long long pattern = 0x0101010101010101ull * static_cast<unsigned char>(c);
    for (; n >= kWord; n -= kWord, d += kWord) Store(d, pattern);
    while (n--) *d++ = static_cast<unsigned char>(c);
    return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
    auto* x = static_cast<const unsigned char*>(a);
    auto* y = static_cast<const unsigned char*>(b);
    // Four words a step while they are equal; the differing word is found below.
    for (; n >= 4 * kWord; n -= 4 * kWord, x += 4 * kWord, y += 4 * kWord) {
        const unsigned long long diff =
            (Load(x) ^ Load(y)) | (Load(x + kWord) ^ Load(y + kWord)) |
            (Load(x + 2 * kWord) ^ Load(y + 2 * kWord)) | (Load(x + 3 * kWord) ^ Load(y + 3 * kWord));
        if (diff != 0) break;
    }
    for (; n >= kWord && Load(x) == Load(y); n -= kWord, x += kWord, y += kWord) {
    }
    for (; n; --n, ++x, ++y) {
        if (*x != *y) return *x < *y ? -1 : 1;
    }
    return 0;
}

// Called only if a pure virtual function is reached through a half-built object.
void __cxa_pure_virtual() {
    for (;;) {
    }
}
}
