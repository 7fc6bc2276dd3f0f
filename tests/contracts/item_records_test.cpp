// ITEM_INFO and ITEM_STATUS as the 32-bit provider and its host exchange them: ten and eight
// 32-bit little-endian words.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "contracts/item_types.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A build with 64-bit pointers would widen the pointer members and shift the words behind them, so
// the byte comparison runs only in a 32-bit build. Words 1 and 7 of ITEM_INFO are left zero, which
// the expected bytes show at offsets 4 and 28.
TEST(ItemRecords, TheWordsLieWhereTheHostReadsThem) {
    if (sizeof(void*) != 4) GTEST_SKIP() << "the records are 32-bit layouts";
    ITEM_INFO info;
    std::memset(static_cast<void*>(&info), 0, sizeof info);
    info.id = 0x10080003;
    info.flags = 0x40000000;
    info.defaultValue = -1;
    info.minimum = 0xFE000001;
    info.step = 2;
    info.count = 3;
    info.rangeLow = 4;
    info.rangeHigh = 5;
    Bytes bytes(sizeof info);
    std::memcpy(bytes.data(), &info, sizeof info);
    EXPECT_EQ(bytes, (Bytes{0x03, 0x00, 0x08, 0x10, 0, 0, 0, 0,    0, 0, 0, 0x40, 0xFF, 0xFF,
                            0xFF, 0xFF, 0x01, 0x00, 0x00, 0xFE, 2, 0, 0, 0,    3, 0, 0, 0,
                            0,    0,    0,    0,    4,    0,    0, 0, 5, 0, 0, 0}));

    ITEM_STATUS status;
    std::memset(&status, 0, sizeof status);
    status.status = ITEM_STATUS_OK | ITEM_STATUS_IS_DEFAULT;
    status.value = 0x0102;
    status.operation = ITEM_OP_STORE | ITEM_OP_APPLY;
    status.dataLength = 0x40;
    std::memcpy(bytes.data(), &status, sizeof status);
    // The buffer still has the 40 bytes of ITEM_INFO when the 32 bytes of ITEM_STATUS are copied
    // in. Cutting it afterwards drops eight stale bytes that would fail the comparison.
    bytes.resize(sizeof status);
    EXPECT_EQ(bytes, (Bytes{0x21, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x01, 0, 0, 3, 0, 0, 0,
                            0,    0, 0, 0, 0, 0, 0, 0, 0x40, 0,    0, 0, 0, 0, 0, 0}));
}

}  // namespace
