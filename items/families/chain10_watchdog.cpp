// Chain 10, group 0x11: Super I/O watchdog.
#include "items/families/item_chains.h"
#include "items/families/watchdog_item.h"
#include "items/framework/item_registration.h"

namespace hwitems {

namespace {

constexpr ItemDef kWatchdogItems[] = {
    GroupRoot<0x11, 0>(),
    RegisteredItem<0x11060007, C_WATCHDOG_ITEM>({.name = "Watch Dog Timer", .flags = 0x08000000}),
};

}  // namespace

constinit const ItemStep kItemChain10 = &TableStep<kWatchdogItems>;

}  // namespace hwitems
