// The deliverables' own memcpy, memmove, memset and memcmp: whole words, then the last bytes,
// at every alignment and length around the word and four-word steps, checked against the C
// library. The routines are compiled here under other names, so the test's own calls stay
// with the C library.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// As in the deliverables' build: GCC is not to turn the loops back into library calls.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-loop-distribute-patterns")
#endif
#define memcpy FreestandingMemcpy
#define memmove FreestandingMemmove
#define memset FreestandingMemset
#define memcmp FreestandingMemcmp
#define __cxa_pure_virtual FreestandingPureVirtual
#include "common/runtime/freestanding_runtime.cpp"
#undef memcpy
#undef memmove
#undef memset
#undef memcmp
#undef __cxa_pure_virtual

namespace {

std::vector<unsigned char> Pattern(size_t n, unsigned seed) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 31 + seed * 7 + 1);
    return v;
}

int Sign(int v) { return (v > 0) - (v < 0); }

constexpr size_t kMaxLength = 80;  // past two four-word steps
constexpr size_t kOffsets = 8;

TEST(FreestandingRuntime, CopyAndFillMatchTheCLibrary) {
    for (size_t offset = 0; offset < kOffsets; ++offset) {
        for (size_t n = 0; n <= kMaxLength; ++n) {
            const auto src = Pattern(n + kOffsets, 1);
            auto mine = Pattern(n + 2 * kOffsets, 2), theirs = mine;
            FreestandingMemcpy(mine.data() + offset, src.data() + (7 - offset), n);
            std::memcpy(theirs.data() + offset, src.data() + (7 - offset), n);
            ASSERT_EQ(mine, theirs) << "memcpy offset " << offset << " length " << n;
            FreestandingMemset(mine.data() + offset, 0xA5, n);
            std::memset(theirs.data() + offset, 0xA5, n);
            ASSERT_EQ(mine, theirs) << "memset offset " << offset << " length " << n;
            for (const int shift : {-3, 3, 9}) {  // overlapping both ways
                auto a = Pattern(n + 32, 3), b = a;
                FreestandingMemmove(a.data() + 12 + shift, a.data() + 12, n);
                std::memmove(b.data() + 12 + shift, b.data() + 12, n);
                ASSERT_EQ(a, b) << "memmove shift " << shift << " length " << n;
            }
        }
    }
}

TEST(FreestandingRuntime, CompareFindsEveryDifferenceWithItsSign) {
    for (size_t offset = 0; offset < kOffsets; ++offset) {
        for (size_t n = 0; n <= kMaxLength; ++n) {
            const auto a = Pattern(n + kOffsets, 4);
            auto b = a;
            ASSERT_EQ(FreestandingMemcmp(a.data() + offset, b.data() + offset, n), 0);
            for (size_t at = 0; at < n; ++at) {
                for (const int delta : {1, -1}) {
                    b = a;
                    b[offset + at] = static_cast<unsigned char>(b[offset + at] + delta);
                    // A later difference must not hide the first one.
                    if (at + 1 < n) b[offset + n - 1] ^= 0x80;
                    ASSERT_EQ(Sign(FreestandingMemcmp(a.data() + offset, b.data() + offset, n)),
                              Sign(std::memcmp(a.data() + offset, b.data() + offset, n)))
                        << "offset " << offset << " length " << n << " difference at " << at;
                }
            }
        }
    }
}

}  // namespace
