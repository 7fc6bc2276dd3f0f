// Chain 10, group 0x11: Super I/O watchdog.
#include "items/families/item_chains.h"
#include "items/framework/item_registration.h"

namespace {

constexpr ItemDef kWatchdogItems[] = {
    GroupRoot<0x11, 0>(),
};

}  // namespace

constinit const ItemStep kItemChain10 = &TableStep<kWatchdogItems>;
