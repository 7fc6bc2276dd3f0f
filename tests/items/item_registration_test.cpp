// Registration steps and the per-item callbacks, with small test items of their own.
#include "items/framework/item_registration.h"

#include "items/framework/item_arena.h"
#include "items/item_test_host.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

using Traces = std::vector<std::string>;

// Marks itself internal and rewrites its own id; the traces must still name the step's id.
class InternalItem : public C_ITEM {
  public:
    // The flag is set on the object's own copy of the info and is absent from the table row, so a
    // step can see it only once the object has been constructed.
    explicit InternalItem(const ITEM_INFO& info) : C_ITEM(info) {
        info_.flags |= ITEM_FLAG_INTERNAL;
        info_.id = 0x7F0000FF;
    }
    void GetItem(ITEM_STATUS* s) override {
        s->value = 0x99;
        s->status = ITEM_STATUS_OK;
    }
};

// Answers nothing: status stays as the callback preset it.
class SilentItem : public C_ITEM {
  public:
    explicit SilentItem(const ITEM_INFO& info) : C_ITEM(info) {}
    // Writes a value but no status, which lets the test tell a preset status from a record that
    // was reset as a whole.
    void GetItem(ITEM_STATUS* s) override { s->value = 1; }
    void SetItem(ITEM_STATUS*) override {}
};

// Takes two constructor arguments from its row.
class ArgumentItem : public C_ITEM {
  public:
    // The arguments after info are the template arguments that follow the class in the table row,
    // in the same order.
    ArgumentItem(const ITEM_INFO& info, uint32_t size, uint32_t offset)
        : C_ITEM(info), size_(size), offset_(offset) {}
    void GetItem(ITEM_STATUS* s) override {
        // Packs both arguments into one word so that a single get checks them: size 1 and offset
        // 0x50 give 0x10050.
        s->value = size_ << 16 | offset_;
        s->status = ITEM_STATUS_OK;
    }

  private:
    uint32_t size_;
    uint32_t offset_;
};

constexpr ItemDef kInternal[] = {RegisteredItem<0x7F000001, InternalItem>({.name = "Hidden"})};
constexpr ItemDef kSilent[] = {RegisteredItem<0x7F000002, SilentItem>({.name = "Silent"})};
// Puts a creation-only row before a registered one, so that the slot order and the host's index
// differ: the second row is registration 0.
constexpr ItemDef kMixed[] = {
    CreatedItem<0x7F000010, ArgumentItem, 1u, 0x50u>(),
    RegisteredItem<0x7F000011, ArgumentItem, 2u, 0xD16u>({.name = "Shown", .count = 2}),
};
constexpr ItemDef kTail[] = {RegisteredItem<0x7F000021, C_FLAG_ITEM, 5>({.name = "Tail"})};
constexpr ItemDef kHead[] = {RegisteredItem<0x7F000020, C_FLAG_ITEM, 4>({.name = "Head"})};

using RegistrationSteps = ItemTestHost;

TEST_F(RegistrationSteps, InternalItemIsCreatedButNotRegistered) {
    RunItemChain(&TableStep<kInternal>);
    EXPECT_EQ(GetTraces(),
              (Traces{"to initialize item 7F000001\r\n", "register internal item 7F000001\r\n"}));
    EXPECT_EQ(plimo::RegistrationCount(), 0u);
    // The slot goes by the id of the step, 0x7F000001, even though the object now carries
    // 0x7F0000FF. With no registration to call, the slot is how the test reaches the item.
    C_ITEM* item = ItemSlot<0x7F000001>::object;
    ASSERT_NE(item, nullptr);
    ITEM_STATUS s = GetRecord(0);
    item->GetItem(&s);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 0x99u);
}

TEST_F(RegistrationSteps, ItemLeavingStatusUnsetYieldsInvalidAndTraces) {
    RunItemChain(&TableStep<kSilent>);
    ASSERT_EQ(plimo::RegistrationCount(), 1u);
    // Drops the lines written at registration, leaving just those of the two callbacks for the
    // comparison below.
    GetMachine().DebugOutput().clear();

    ITEM_STATUS g = Get(0);
    // The record arrives filled with 0x5A bytes, so all ones can only come from the callback's
    // preset, made before the item is called.
    EXPECT_EQ(static_cast<uint32_t>(g.status), 0xFFFFFFFFu);
    EXPECT_EQ(g.value, 1u);  // the record is left as the item left it
    ITEM_STATUS s = Set(0, 3, ITEM_OP_STORE);
    EXPECT_EQ(static_cast<uint32_t>(s.status), 0xFFFFFFFFu);
    EXPECT_EQ(GetTraces(), (Traces{"item 7F000002 GetItem function return invalid status\r\n",
                                "item 7F000002 SetItem function return invalid status\r\n"}));
}

TEST_F(RegistrationSteps, CreationOnlyStepHasNoTraceNoRegisterAndOnlyAnId) {
    const uint32_t before = ItemArenaBytesUsed();
    RunItemChain(&TableStep<kMixed>);
    // Both rows take arena space, although only the second one is traced and registered.
    EXPECT_EQ(ItemArenaBytesUsed() - before, 2 * sizeof(ArgumentItem));
    EXPECT_EQ(GetTraces(), (Traces{"to initialize item 7F000011\r\n", "register item 7F000011\r\n"}));
    EXPECT_EQ(RegisteredIds(), (std::vector<uint32_t>{0x7F000011}));

    C_ITEM* hidden = ItemSlot<0x7F000010>::object;
    ASSERT_NE(hidden, nullptr);
    ITEM_INFO info;
    hidden->GetInfo(&info);
    ITEM_INFO expected;
    expected.id = 0x7F000010;
    // Comparing the bytes covers the whole record at once: apart from its id, the item's info must
    // equal a default ITEM_INFO.
    EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);
    ITEM_STATUS s = GetRecord(0);
    hidden->GetItem(&s);
    EXPECT_EQ(s.value, 0x10050u);  // constructor arguments reached the object
    EXPECT_EQ(Get(0).value, 0x20D16u);
    EXPECT_EQ(InfoById(0).count, 2u);
}

TEST_F(RegistrationSteps, TableContinuesWithTheNextStep) {
    // The second template argument is the step that runs once the table is done, so Head registers
    // before Tail and gets index 0.
    RunItemChain(&TableStep<kHead, &TableStep<kTail>>);
    EXPECT_EQ(RegisteredIds(), (std::vector<uint32_t>{0x7F000020, 0x7F000021}));
    EXPECT_EQ(Get(0).value, 4u);
    EXPECT_EQ(Get(1).value, 5u);
}

TEST_F(RegistrationSteps, RefusedAllocationLeavesSlotEmptyAndItemUnregistered) {
    const uint32_t used = ItemArenaBytesUsed();
    // The size is worked out from what is already in use, so 10 bytes remain whatever was
    // allocated before. That is too little for an item, which holds a whole ITEM_INFO.
    ASSERT_NE(ItemArenaAlloc(ITEM_ARENA_SIZE - used - 10), nullptr);  // 10 bytes left
    RunItemChain(&TableStep<kSilent>);
    EXPECT_EQ(ItemSlot<0x7F000002>::object, nullptr);
    EXPECT_EQ(plimo::RegistrationCount(), 0u);
    // The "to initialize" line is written before the allocation is tried, so it appears for a
    // refused item too, followed by the refusal in place of a "register" line.
    EXPECT_EQ(GetTraces(), (Traces{"to initialize item 7F000002\r\n",
                                "item 7F000002 not created: item arena full\r\n"}));
}

// A load that finds the arena full leaves no object from an earlier load in the slot; a reset
// empties every slot a step filled, the first one too.
TEST_F(RegistrationSteps, SlotsNeverKeepAnObjectOfAnEarlierLoad) {
    // Fills the two slots that the reset at the end must empty. They are filled before the silent
    // item's slot, so a reset that stops early would miss one of them.
    RunItemChain(&TableStep<kMixed>);
    RunItemChain(&TableStep<kSilent>);
    // Without an object here first, the null check after the second run would prove nothing.
    ASSERT_NE(ItemSlot<0x7F000002>::object, nullptr);
    const uint32_t used = ItemArenaBytesUsed();
    // Asking for exactly the remaining bytes has to succeed; the arena can be filled to its last
    // byte.
    ASSERT_NE(ItemArenaAlloc(ITEM_ARENA_SIZE - used), nullptr);  // nothing left
    // Running the same step again stands for a later load. Its allocation is refused, and the step
    // must overwrite the old pointer with null.
    RunItemChain(&TableStep<kSilent>);
    EXPECT_EQ(ItemSlot<0x7F000002>::object, nullptr);

    EXPECT_TRUE(ItemSlotsReset());
    // The mixed table was not run again, so its slots are emptied by the reset and not by a
    // refused allocation.
    EXPECT_EQ(ItemSlot<0x7F000010>::object, nullptr);
    EXPECT_EQ(ItemSlot<0x7F000011>::object, nullptr);
}

TEST_F(RegistrationSteps, NullChainDoesNothing) {
    const uint32_t before = ItemArenaBytesUsed();
    // Null is the form an empty chain takes, so this must return without a trace or an allocation.
    RunItemChain(nullptr);
    EXPECT_TRUE(GetTraces().empty());
    EXPECT_EQ(ItemArenaBytesUsed(), before);
}

}  // namespace
