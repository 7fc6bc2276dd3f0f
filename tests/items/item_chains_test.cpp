// The chains that exist so far: chain 1, the group roots, the empty chains, and what they take
// from the arena.
#include "items/families/item_chains.h"

#include <algorithm>
#include <cstdio>

#include "contracts/hwitems32_entry.h"
#include "items/framework/item.h"
#include "items/framework/item_arena.h"
#include "items/item_test_host.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

using ItemChains = ItemTestHost;

// Runs item chains against the test host and checks what each run leaves behind: the registration
// list, the debug traces, the arena bytes and the answers of the info, get and set callbacks. A
// registration is addressed by its index, which is the order in which the steps ran, so expected
// rows and ids are matched by position. Arena use is taken as a difference between two readings,
// before and after a run. The load test goes through DllMain, while the others run chains or
// single steps themselves.
struct ChainOneRow {
    uint32_t id;
    const char* name;  // null: nameless
    uint32_t step, count;
    uint32_t value;
};

// The order of the rows matters: row i is compared with registration i, and the expected traces
// are built in the same order.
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
    // The sum is exact, so it also fails if the arena puts a header or padding between these
    // objects.
    EXPECT_EQ(used, 2 * sizeof(C_CONST_ITEM) + 4 * sizeof(C_FLAG_ITEM));

    // Fatal on a mismatch, because the loop below uses the row number as a registration index.
    ASSERT_EQ(plimo::RegistrationCount(), std::size(kChainOne));
    std::vector<std::string> expectedTraces;
    for (size_t i = 0; i < std::size(kChainOne); ++i) {
        const ChainOneRow& row = kChainOne[i];
        char line[64];
        // Each item leaves its two lines together, "to initialize" and then "register", before the
        // next item starts.
        std::snprintf(line, sizeof line, "to initialize item %08X\r\n", row.id);
        expectedTraces.push_back(line);
        std::snprintf(line, sizeof line, "register item %08X\r\n", row.id);
        expectedTraces.push_back(line);

        const ITEM_INFO info = InfoById(i);
        EXPECT_EQ(info.id, row.id);
        if (row.name == nullptr) {
            // A nameless item has to report a null pointer; an empty string would fail here.
            EXPECT_EQ(info.name, nullptr) << std::hex << row.id;
        } else {
            ASSERT_NE(info.name, nullptr);
            EXPECT_STREQ(info.name, row.name);
        }
        EXPECT_EQ(info.flags, 0x40000000u);
        EXPECT_EQ(info.step, row.step);
        EXPECT_EQ(info.count, row.count);
        // One nonzero bit in any of the four fields makes the OR nonzero. InfoById fills the
        // record with 0xCC first, so a zero here was written by the callback.
        EXPECT_EQ(info.defaultValue | info.minimum | info.rangeLow | info.rangeHigh, 0);
        EXPECT_EQ(info.optionNames, nullptr);

        const ITEM_STATUS g = Get(i);
        EXPECT_EQ(g.status, ITEM_STATUS_OK) << std::hex << row.id;
        // Get sends 0x12345678 in the value word, so even an expected 0 shows that the item wrote
        // its answer.
        EXPECT_EQ(g.value, row.value) << std::hex << row.id;
        // Both operation bits are set, and the item must still refuse and hand back the value it
        // was sent.
        const ITEM_STATUS s = Set(i, 1, ITEM_OP_STORE | ITEM_OP_APPLY);
        EXPECT_EQ(s.status, ITEM_STATUS_UNSUPPORTED) << std::hex << row.id;
        EXPECT_EQ(s.value, 1u);
    }
    // Compared after the gets and sets, so this also requires that those calls add no trace.
    EXPECT_EQ(GetTraces(), expectedTraces);
}

TEST_F(ItemChains, EmptyChainsDoNothing) {
    // An empty chain is a null step pointer, which RunItemChain has to accept.
    EXPECT_EQ(kItemChain04, nullptr);
    EXPECT_EQ(kItemChain12, nullptr);
    const uint32_t before = ItemArenaBytesUsed();
    RunItemChain(kItemChain04);
    RunItemChain(kItemChain12);
    EXPECT_TRUE(GetTraces().empty());
    EXPECT_EQ(plimo::RegistrationCount(), 0u);
    EXPECT_EQ(ItemArenaBytesUsed(), before);
}

TEST_F(ItemChains, LoadHandlerRunsChainOneThenEveryChainFromItsRoot) {
    // These two reasons must succeed without creating items. They come before the attach, while
    // the list is still empty, so that a stray registration would show.
    EXPECT_EQ(DllMain(nullptr, 0, nullptr), 1);  // process detach
    EXPECT_EQ(DllMain(nullptr, 2, nullptr), 1);  // thread attach
    EXPECT_EQ(plimo::RegistrationCount(), 0u);
    EXPECT_TRUE(GetTraces().empty());

    const uint32_t before = ItemArenaBytesUsed();
    EXPECT_EQ(DllMain(nullptr, kDllProcessAttach, nullptr), 1);
    const uint32_t used = ItemArenaBytesUsed() - before;
    std::printf("arena bytes used by every item created at load: %u\n", used);
    // At least chain 1 and the eight group roots; the families add their items to the chains.
    EXPECT_GE(used, 10 * sizeof(C_CONST_ITEM) + 4 * sizeof(C_FLAG_ITEM));
    EXPECT_LE(used, ITEM_ARENA_SIZE);

    std::vector<uint32_t> ids = RegisteredIds();
    // Fatal, since begin() + 6 below would run past the end of a shorter list.
    ASSERT_GE(ids.size(), 6u);
    EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.begin() + 6),
              (std::vector<uint32_t>{0x000600A0, 0x00060001, 0x00060008, 0x00060009, 0x00070005,
                                     0x0006000C}));

    // The lighting chain, which has no root, is run too; the graphics load-line is offered
    // because the CPU tuning chain found the board's integrated graphics.
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0x13060056u), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0x0E08002Au), ids.end());

    struct Root {
        uint32_t id;
        uint32_t value;
    };
    // Chain 11 has no root; chains 4 and 12 are empty.
    const Root roots[] = {{0x030600A0, 0}, {0x040600A0, 0x17}, {0x060600A0, 3}, {0x090600A0, 1},
                          {0x0B0600A0, 3}, {0x0E0600A0, 3},    {0x100600A0, 0}, {0x110600A0, 0}};
    // Chain 1 takes indices 0 to 5, so the first root has to sit at index 6 or later.
    size_t previous = 5;
    for (const Root& root : roots) {
        const auto at = std::find(ids.begin(), ids.end(), root.id);
        ASSERT_NE(at, ids.end()) << std::hex << root.id;
        // The position in ids is also the registration index, which InfoById, Get and Set take.
        const size_t index = static_cast<size_t>(at - ids.begin());
        EXPECT_GT(index, previous) << "roots come in chain order";
        // A root is the first item of its group.
        for (size_t i = 0; i < index; ++i)
            EXPECT_NE(ids[i] >> 24, root.id >> 24) << std::hex << ids[i];
        previous = index;

        const ITEM_INFO info = InfoById(index);
        EXPECT_EQ(info.name, nullptr);
        EXPECT_EQ(info.flags, 0x40000000u);
        // The value appears twice, as the default in the info and as the answer to a get;
        // 0x040600A0 gives 0x17 in both.
        EXPECT_EQ(static_cast<uint32_t>(info.defaultValue), root.value);
        const ITEM_STATUS g = Get(index);
        EXPECT_EQ(g.status, ITEM_STATUS_OK);
        EXPECT_EQ(g.value, root.value) << std::hex << root.id;
        // 0x77 is none of the root values, so getting it back shows that the refused set did not
        // replace it with the item's own value.
        const ITEM_STATUS s = Set(index, 0x77, ITEM_OP_STORE);
        EXPECT_EQ(s.status, ITEM_STATUS_UNSUPPORTED);
        EXPECT_EQ(s.value, 0x77u);
    }
}

TEST_F(ItemChains, ChainOneAndTheGroupRootsFillTheArena) {
    const uint32_t before = ItemArenaBytesUsed();
    RunItemChain(kItemChain01);
    const uint32_t chainOne = ItemArenaBytesUsed() - before;
    // The first step of every chain that has a root creates just that root.
    for (ItemStep first : {kItemChain02, kItemChain03, kItemChain05, kItemChain06, kItemChain07,
                           kItemChain08, kItemChain09, kItemChain10}) {
        ASSERT_NE(first, nullptr);
        // Called directly and not through RunItemChain, so the later steps of the chain do not run
        // and add nothing to the byte count.
        first();
    }
    const uint32_t withRoots = ItemArenaBytesUsed() - before;
    std::printf("arena bytes used: chain 1 alone %u, with the eight group roots %u\n", chainOne,
                withRoots);
    EXPECT_EQ(chainOne, 2 * sizeof(C_CONST_ITEM) + 4 * sizeof(C_FLAG_ITEM));
    EXPECT_EQ(withRoots - chainOne, 8 * sizeof(C_CONST_ITEM));
    const std::vector<uint32_t> ids = RegisteredIds();
    // Six items of chain 1 plus eight roots.
    ASSERT_EQ(ids.size(), 14u);
    // The mask drops the group in the top byte: 0x030600A0 and 0x110600A0 both become 0x0600A0.
    // The loop starts at 6 to pass over chain 1.
    for (size_t i = 6; i < ids.size(); ++i) EXPECT_EQ(ids[i] & 0xFFFFFF, 0x0600A0u);
}

}  // namespace
