// The chains that exist so far: chain 1, the group roots, the empty chains, and what they take
// from the arena.
#include "items/families/item_chains.h"

#include <cstdio>

#include "items/framework/hwitems32_entry.h"
#include "items/framework/item.h"
#include "items/framework/item_arena.h"
#include "items/item_test_host.h"

namespace {

using ItemChains = ItemTestHost;

struct ChainOneRow {
    uint32_t id;
    const char* name;  // null: nameless
    uint32_t step, count;
    uint32_t value;
};

const ChainOneRow kChainOne[] = {
    {0x000600A0, nullptr, 0, 0, 0},
    {0x00060001, "Item flag", 0, 0, 0x40},
    {0x00060008, "Item capability", 0, 0, 0},
    {0x00060009, "Item control", 0, 0, 0},
    {0x00070005, "New CPU Installed", 1, 2, 0},
    {0x0006000C, nullptr, 0, 0, 0},
};

TEST_F(ItemChains, ChainOneRegistersSixConstantItems) {
    const uint32_t before = ItemArenaBytesUsed();
    RunItemChain(kItemChain01);
    const uint32_t used = ItemArenaBytesUsed() - before;
    std::printf("arena bytes used by chain 1: %u\n", used);
    EXPECT_EQ(used, 2 * sizeof(C_CONST_ITEM) + 4 * sizeof(C_FLAG_ITEM));

    ASSERT_EQ(plimo::registrationCount(), std::size(kChainOne));
    std::vector<std::string> expectedTraces;
    for (size_t i = 0; i < std::size(kChainOne); ++i) {
        const ChainOneRow& row = kChainOne[i];
        char line[64];
        std::snprintf(line, sizeof line, "to initialize item %08X\r\n", row.id);
        expectedTraces.push_back(line);
        std::snprintf(line, sizeof line, "register item %08X\r\n", row.id);
        expectedTraces.push_back(line);

        const ITEM_INFO info = infoOf(i);
        EXPECT_EQ(info.id, row.id);
        if (row.name == nullptr) {
            EXPECT_EQ(info.name, nullptr) << std::hex << row.id;
        } else {
            ASSERT_NE(info.name, nullptr);
            EXPECT_STREQ(info.name, row.name);
        }
        EXPECT_EQ(info.flags, 0x40000000u);
        EXPECT_EQ(info.step, row.step);
        EXPECT_EQ(info.count, row.count);
        EXPECT_EQ(info.defaultValue | info.minimum | info.rangeLow | info.rangeHigh, 0);
        EXPECT_EQ(info.optionNames, nullptr);

        const ITEM_STATUS g = get(i);
        EXPECT_EQ(g.status, ITEM_STATUS_OK) << std::hex << row.id;
        EXPECT_EQ(g.value, row.value) << std::hex << row.id;
        const ITEM_STATUS s = set(i, 1, ITEM_OP_STORE | ITEM_OP_APPLY);
        EXPECT_EQ(s.status, ITEM_STATUS_UNSUPPORTED) << std::hex << row.id;
        EXPECT_EQ(s.value, 1u);
    }
    EXPECT_EQ(traces(), expectedTraces);
}

TEST_F(ItemChains, EmptyChainsDoNothing) {
    EXPECT_EQ(kItemChain04, nullptr);
    EXPECT_EQ(kItemChain12, nullptr);
    const uint32_t before = ItemArenaBytesUsed();
    RunItemChain(kItemChain04);
    RunItemChain(kItemChain12);
    EXPECT_TRUE(traces().empty());
    EXPECT_EQ(plimo::registrationCount(), 0u);
    EXPECT_EQ(ItemArenaBytesUsed(), before);
}

TEST_F(ItemChains, LoadHandlerCreatesChainOneThenTheGroupRoots) {
    EXPECT_EQ(DllMain(nullptr, 0, nullptr), 1);  // process detach
    EXPECT_EQ(DllMain(nullptr, 2, nullptr), 1);  // thread attach
    EXPECT_EQ(plimo::registrationCount(), 0u);
    EXPECT_TRUE(traces().empty());

    const uint32_t before = ItemArenaBytesUsed();
    EXPECT_EQ(DllMain(nullptr, kDllProcessAttach, nullptr), 1);
    const uint32_t used = ItemArenaBytesUsed() - before;
    std::printf("arena bytes used by chain 1 and the group roots: %u\n", used);
    EXPECT_EQ(used, 10 * sizeof(C_CONST_ITEM) + 4 * sizeof(C_FLAG_ITEM));

    struct Root {
        uint32_t id;
        uint32_t value;
    };
    // Chain 11 has no root; chains 4 and 12 are empty.
    const Root roots[] = {{0x030600A0, 0}, {0x040600A0, 0x17}, {0x060600A0, 3}, {0x090600A0, 1},
                          {0x0B0600A0, 3}, {0x0E0600A0, 3},    {0x100600A0, 0}, {0x110600A0, 0}};
    ASSERT_EQ(plimo::registrationCount(), 6 + std::size(roots));
    for (size_t r = 0; r < std::size(roots); ++r) {
        const size_t index = 6 + r;
        const ITEM_INFO info = infoOf(index);
        EXPECT_EQ(info.id, roots[r].id);
        EXPECT_EQ(info.name, nullptr);
        EXPECT_EQ(info.flags, 0x40000000u);
        EXPECT_EQ(static_cast<uint32_t>(info.defaultValue), roots[r].value);
        const ITEM_STATUS g = get(index);
        EXPECT_EQ(g.status, ITEM_STATUS_OK);
        EXPECT_EQ(g.value, roots[r].value) << std::hex << roots[r].id;
        const ITEM_STATUS s = set(index, 0x77, ITEM_OP_STORE);
        EXPECT_EQ(s.status, ITEM_STATUS_UNSUPPORTED);
        EXPECT_EQ(s.value, 0x77u);
    }
}

}  // namespace
