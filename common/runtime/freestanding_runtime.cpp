// The routines a compiler may emit calls to in freestanding code. The deliverable images
// carry their own copies so that they import nothing from a C runtime.
#include <cstddef>

namespace {
// An eight-byte word read or written at any alignment; the routines move whole words and
// finish the last bytes one at a time.
using Word = unsigned long long __attribute__((may_alias, aligned(1)));
constexpr size_t kWord = sizeof(unsigned long long);

inline Word& WordAt(unsigned char* p) { return *reinterpret_cast<Word*>(p); }
inline const Word& WordAt(const unsigned char* p) { return *reinterpret_cast<const Word*>(p); }
}  // namespace

extern "C" {

void* memcpy(void* dst, const void* src, size_t n) {
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    // Four words a step, so that the compiler can move them as vector registers.
    for (; n >= 4 * kWord; n -= 4 * kWord, d += 4 * kWord, s += 4 * kWord) {
        const unsigned long long w0 = WordAt(s), w1 = WordAt(s + kWord),
                                 w2 = WordAt(s + 2 * kWord), w3 = WordAt(s + 3 * kWord);
        WordAt(d) = w0, WordAt(d + kWord) = w1, WordAt(d + 2 * kWord) = w2,
        WordAt(d + 3 * kWord) = w3;
    }
    for (; n >= kWord; n -= kWord, d += kWord, s += kWord) WordAt(d) = WordAt(s);
    while (n--) *d++ = *s++;
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    if (d < s) {
        for (; n >= kWord; n -= kWord, d += kWord, s += kWord) WordAt(d) = WordAt(s);
        while (n--) *d++ = *s++;
    } else {
        for (; n >= kWord; n -= kWord) {
            const unsigned long long w = WordAt(s + n - kWord);  // read before the write
            WordAt(d + n - kWord) = w;
        }
        while (n--) d[n] = s[n];
    }
    return dst;
}

void* memset(void* dst, int c, size_t n) {
    auto* d = static_cast<unsigned char*>(dst);
    const unsigned long long pattern = 0x0101010101010101ull * static_cast<unsigned char>(c);
    for (; n >= kWord; n -= kWord, d += kWord) WordAt(d) = pattern;
    while (n--) *d++ = static_cast<unsigned char>(c);
    return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
    auto* x = static_cast<const unsigned char*>(a);
    auto* y = static_cast<const unsigned char*>(b);
    // Four words a step while they are equal; the differing word is found below.
    for (; n >= 4 * kWord; n -= 4 * kWord, x += 4 * kWord, y += 4 * kWord) {
        const unsigned long long diff = (WordAt(x) ^ WordAt(y)) |
                                        (WordAt(x + kWord) ^ WordAt(y + kWord)) |
                                        (WordAt(x + 2 * kWord) ^ WordAt(y + 2 * kWord)) |
                                        (WordAt(x + 3 * kWord) ^ WordAt(y + 3 * kWord));
        if (diff != 0) break;
    }
    for (; n >= kWord && WordAt(x) == WordAt(y); n -= kWord, x += kWord, y += kWord) {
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
