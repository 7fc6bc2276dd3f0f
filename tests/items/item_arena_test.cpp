// The item arena's limit. The arena starts empty in every case; the checks are written
// against the bytes already used all the same.
#include "items/framework/item_arena.h"

#include <gtest/gtest.h>

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

TEST(ItemArena, ObjectsFollowEachOtherWithoutAlignment) {
    auto* a = static_cast<unsigned char*>(ItemArenaAlloc(3));
    auto* b = static_cast<unsigned char*>(ItemArenaAlloc(45));
    auto* c = static_cast<unsigned char*>(ItemArenaAlloc(44));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b, a + 3);
    EXPECT_EQ(c, b + 45);
    EXPECT_EQ(c[0], 0);  // zero-initialised
}

TEST(ItemArena, ExactlyFullSucceedsOneMoreFailsAndRefusalSticks) {
    const uint32_t used = ItemArenaBytesUsed();
    ASSERT_LE(used, ITEM_ARENA_SIZE);
    auto* last = static_cast<unsigned char*>(ItemArenaAlloc(ITEM_ARENA_SIZE - used));
    ASSERT_NE(last, nullptr);
    last[ITEM_ARENA_SIZE - used - 1] = 1;  // the final byte is really ours
    EXPECT_EQ(ItemArenaBytesUsed(), ITEM_ARENA_SIZE);
    EXPECT_EQ(ItemArenaAlloc(1), nullptr);
    EXPECT_EQ(ItemArenaAlloc(1), nullptr);
    EXPECT_EQ(ItemArenaAlloc(0), nullptr);
}

TEST(ItemArena, OneByteTooManyFails) {
    const uint32_t used = ItemArenaBytesUsed();
    ASSERT_LE(used, ITEM_ARENA_SIZE);
    EXPECT_EQ(ItemArenaAlloc(ITEM_ARENA_SIZE - used + 1), nullptr);
    EXPECT_EQ(ItemArenaAlloc(4), nullptr);
}

TEST(ItemArena, HugeRequestCannotWrapTheCount) {
    ASSERT_NE(ItemArenaAlloc(16), nullptr);
    EXPECT_EQ(ItemArenaAlloc(0xFFFFFFF8u), nullptr);
    EXPECT_EQ(ItemArenaAlloc(1), nullptr);
    EXPECT_GT(ItemArenaBytesUsed(), ITEM_ARENA_SIZE);
}

}  // namespace
