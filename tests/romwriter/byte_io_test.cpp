// FirstDifference, the plug-in's compare of the capsule's image with the flash: the index of the
// first differing byte at every length and alignment around its word and 128-byte steps.
#include "romwriter/byte_io.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FirstDifference, FindsTheFirstDifferingByteOrTheLength) {
    constexpr size_t kMaxLength = 270;  // past two 128-byte steps
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t n = 0; n <= kMaxLength; ++n) {
            std::vector<uint8_t> a(n + 8), b;
            for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 13 + 5);
            b = a;
            ASSERT_EQ(romwriter::FirstDifference(a.data() + offset, b.data() + offset, n), n);
            for (size_t at = 0; at < n; ++at) {
                b = a;
                b[offset + at] ^= 0x01;
                if (at + 1 < n) b[offset + n - 1] ^= 0x80;  // a later difference too
                ASSERT_EQ(romwriter::FirstDifference(a.data() + offset, b.data() + offset, n), at)
                    << "offset " << offset << " length " << n;
            }
        }
    }
}

}  // namespace
