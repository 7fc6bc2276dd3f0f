// Chain 1, group 0x00: the provider's identity items, all constant.
#include "items/families/item_chains.h"
#include "items/framework/item_registration.h"

namespace hwitems {

namespace {

// Only "New CPU Installed" sets step and count, which gives it two values. The number after
// C_FLAG_ITEM is 0x40 for "Item flag" and 0 for the other flag rows; the C_CONST_ITEM row has
// neither a number nor a name.
constexpr ItemDef kCoreItems[] = {
    GroupRoot<0x00, 0>(),
    RegisteredItem<0x00060001, C_FLAG_ITEM, 0x40>({.name = "Item flag", .flags = 0x40000000}),
    RegisteredItem<0x00060008, C_FLAG_ITEM, 0>({.name = "Item capability", .flags = 0x40000000}),
    RegisteredItem<0x00060009, C_FLAG_ITEM, 0>({.name = "Item control", .flags = 0x40000000}),
    RegisteredItem<0x00070005, C_FLAG_ITEM, 0>(
        {.name = "New CPU Installed", .flags = 0x40000000, .step = 1, .count = 2}),
    RegisteredItem<0x0006000C, C_CONST_ITEM>({.flags = 0x40000000}),
};

}  // namespace

// Constant-initialised, so the pointer is valid before the constructor of any static object runs.
constinit const ItemStep kItemChain01 = &TableStep<kCoreItems>;

}  // namespace hwitems
