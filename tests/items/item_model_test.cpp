// Item objects as the host's binary view sees them, and the base kinds' answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "items/framework/item.h"
#include "member_call.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

// Sets the fields the tests care about. The others keep whatever constructing an ITEM_INFO gives
// them, which is enough as the tests compare against copies of this same object.
ITEM_INFO Description(uint32_t id, int32_t defaultValue) {
    ITEM_INFO info;
    info.id = id;
    info.name = "Some item";
    info.flags = 0x40000000;
    info.defaultValue = defaultValue;
    info.step = 1;
    info.count = 2;
    return info;
}

// The 0xA5 fill makes a word the item did not write recognisable, and keeps an unwritten status
// from looking like an answer.
ITEM_STATUS Record(uint32_t value) {
    ITEM_STATUS s;
    std::memset(&s, 0xA5, sizeof s);
    s.value = value;
    return s;
}

// The three virtual slots, called the way a table walk from the object's first word does.
using InfoSlot = void(MEMBER_CALL*)(C_ITEM*, ITEM_INFO*);
using StatusSlot = void(MEMBER_CALL*)(C_ITEM*, ITEM_STATUS*);
// Copies the object's first word out as the table pointer. This relies on the ABI placing that
// pointer at offset 0.
void* const* Vtable(C_ITEM* item) {
    void* const* table;
    std::memcpy(&table, static_cast<const void*>(item), sizeof table);
    return table;
}

TEST(ItemModel, ObjectsAreVtableThenDescriptionThenMembers) {
    // A 4-byte table pointer and a 40-byte description make 44, which holds only with 32-bit
    // pointers. The flag kind adds one 4-byte value at offset 44.
    EXPECT_EQ(sizeof(C_ITEM), 44u);
    EXPECT_EQ(sizeof(C_CONST_ITEM), 44u);
    EXPECT_EQ(sizeof(C_FLAG_ITEM), 48u);

    const ITEM_INFO info = Description(0x00060001, 0);
    C_FLAG_ITEM item(info, 0x40);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&item);
    EXPECT_EQ(std::memcmp(bytes + 4, &info, sizeof info), 0);
    int32_t fixed;
    std::memcpy(&fixed, bytes + 44, sizeof fixed);
    EXPECT_EQ(fixed, 0x40);
}

// The host calls by slot number, so the order of the virtual functions is part of the contract. A
// virtual function declared ahead of these three would shift each of them.
TEST(ItemModel, VirtualSlotsAreGetInfoGetItemSetItem) {
    const ITEM_INFO info = Description(0x00060001, 0);
    C_FLAG_ITEM item(info, 0x40);
    void* const* table = Vtable(&item);

    ITEM_INFO out;
    reinterpret_cast<InfoSlot>(table[0])(&item, &out);
    EXPECT_EQ(std::memcmp(&out, &info, sizeof out), 0);

    ITEM_STATUS get = Record(0);
    reinterpret_cast<StatusSlot>(table[1])(&item, &get);
    EXPECT_EQ(get.status, ITEM_STATUS_OK);
    EXPECT_EQ(get.value, 0x40u);

    ITEM_STATUS set = Record(7);
    reinterpret_cast<StatusSlot>(table[2])(&item, &set);
    EXPECT_EQ(set.status, ITEM_STATUS_UNSUPPORTED);
    EXPECT_EQ(set.value, 7u);
}

TEST(ItemModel, BaseAndConstantKindsAnswer) {
    // The default of 5 must not leak out: the plain base refuses a get, while the constant kind
    // answers with its default.
    C_ITEM base(Description(0x7F000001, 5));
    C_CONST_ITEM root(Description(0x040600A0, 0x17));

    ITEM_STATUS s = Record(9);
    base.GetItem(&s);
    EXPECT_EQ(s.status, ITEM_STATUS_UNSUPPORTED);
    EXPECT_EQ(s.value, 9u);

    s = Record(9);
    root.GetItem(&s);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 0x17u);

    // The record is refilled before each call, so a status left by the previous one can't satisfy
    // the check.
    s = Record(9);
    root.SetItem(&s);
    EXPECT_EQ(s.status, ITEM_STATUS_UNSUPPORTED);
    EXPECT_EQ(s.value, 9u);

    // Only the words the provider uses are touched.
    EXPECT_EQ(s.reserved1, 0xA5A5A5A5u);
    EXPECT_EQ(s.reserved4, 0xA5A5A5A5u);
    EXPECT_EQ(s.reserved5, 0xA5A5A5A5u);
}

}  // namespace
