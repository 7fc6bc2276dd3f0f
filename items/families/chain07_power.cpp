// Chain 7, group 0x0B: system performance, processor power states, PCI Express power
// management.
#include "items/families/item_chains.h"
#include "items/framework/item_registration.h"

namespace {

constexpr ItemDef kPowerItems[] = {
    GroupRoot<0x0B, 3>(),
};

}  // namespace

constinit const ItemStep kItemChain07 = &TableStep<kPowerItems>;
