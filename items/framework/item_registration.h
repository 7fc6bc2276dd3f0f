#pragma once
// One mechanism for every registration and creation-only step. A chain is a constant table of
// ItemDef rows; each row names its class, its constructor arguments and its registration
// data, and TableStep<table> turns the rows into the chain's steps.
//
// Every item has its own slot, ItemSlot<id>::object, and a registered item hands the host
// three callbacks bound to that slot (one template instance per identifier, since the host's
// callbacks take nothing but the record). Items reach other items through the same slots.
//
//   constexpr ItemDef kItems[] = {
//       GroupRoot<0x04, 0x17>(),
//       RegisteredItem<0x04060001, C_SOME_ITEM, 1, 0x50>({.name = "Some item", .count = 2}),
//       CreatedItem<0x04070002, C_HIDDEN_ITEM, 4, 0x10>(),
//   };
//   constinit const ItemStep kItemChain03 = &TableStep<kItems>;
#include <cstdint>
#include <new>
#include <type_traits>

#include "items/framework/item.h"
#include "items/framework/item_chain.h"
#include "contracts/item_types.h"
#include "contracts/plimo_api.h"

namespace hwitems {

// The static pointer of the item with this identifier, set once by its step.
template <uint32_t Id>
struct ItemSlot {
    static constinit inline C_ITEM* object = nullptr;
};

struct ItemDef {
    ITEM_INFO info;  // registration data; a creation-only row carries only the id
    C_ITEM** slot;
    uint32_t size;  // class size taken from the arena
    C_ITEM* (*construct)(void* memory, const ITEM_INFO& info);
    ItemCallback infoCallback;  // all three null: creation only (no trace, no Register)
    ItemCallback getCallback;
    ItemCallback setCallback;
};

// Carries out one row: allocate, construct, fill the slot and, for a registered row, trace and
// hand the item to the host unless its constructor marked it internal.
void RunItemDef(const ItemDef& def);

// Empties every slot a step has filled, as a fresh process finds them (for hosts that load the
// items again in one process, such as the tests). False when some slot was not tracked.
bool ItemSlotsReset();

// Bodies shared by the per-slot callbacks.
void ItemInfoCall(C_ITEM* item, void* record);
void ItemGetCall(C_ITEM* item, void* record);
void ItemSetCall(C_ITEM* item, void* record);

template <uint32_t Id>
void PLIMO_CALL InfoCallback(void* record) {
    ItemInfoCall(ItemSlot<Id>::object, record);
}
template <uint32_t Id>
void PLIMO_CALL GetItemCallback(void* record) {
    ItemGetCall(ItemSlot<Id>::object, record);
}
template <uint32_t Id>
void PLIMO_CALL SetItemCallback(void* record) {
    ItemSetCall(ItemSlot<Id>::object, record);
}

template <class Item, auto... Args>
C_ITEM* ConstructItem(void* memory, const ITEM_INFO& info) {
    static_assert(std::is_base_of_v<C_ITEM, Item>);
    return new (memory) Item(info, Args...);
}

// A registered step: info gives every word but the id, which the template argument sets.
template <uint32_t Id, class Item, auto... Args>
constexpr ItemDef RegisteredItem(ITEM_INFO info) {
    info.id = Id;
    return ItemDef{info,
                   &ItemSlot<Id>::object,
                   sizeof(Item),
                   &ConstructItem<Item, Args...>,
                   &InfoCallback<Id>,
                   &GetItemCallback<Id>,
                   &SetItemCallback<Id>};
}

// A creation-only step: an item used by other items and never offered to the host.
template <uint32_t Id, class Item, auto... Args>
constexpr ItemDef CreatedItem() {
    ITEM_INFO info{};
    info.id = Id;
    return ItemDef{info,         &ItemSlot<Id>::object,
                   sizeof(Item), &ConstructItem<Item, Args...>,
                   nullptr,      nullptr,
                   nullptr};
}

inline constexpr uint32_t kGroupRootFlags = 0x40000000;

// The first item of a chain: a nameless constant holding the group's value.
template <uint32_t Group, int32_t Value>
constexpr ItemDef GroupRoot() {
    return RegisteredItem<GroupRootId(Group), C_CONST_ITEM>(
        {.flags = kGroupRootFlags, .defaultValue = Value});
}

// The steps of one table: row Index, then the next row; after the last row the chain goes on
// with Next (null ends it).
template <const auto& Table, ItemStep Next = nullptr, uint32_t Index = 0>
NextStep TableStep() {
    constexpr uint32_t kRows = std::extent_v<std::remove_reference_t<decltype(Table)>>;
    static_assert(Index < kRows);
    RunItemDef(Table[Index]);
    if constexpr (Index + 1 < kRows) {
        return {&TableStep<Table, Next, Index + 1>};
    } else {
        return {Next};
    }
}

}  // namespace hwitems
