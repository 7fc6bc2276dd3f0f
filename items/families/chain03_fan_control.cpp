// Chain 3, group 0x04: fan-controller settings.
#include "items/families/item_chains.h"
#include "items/framework/item_registration.h"

namespace {

constexpr ItemDef kFanControlItems[] = {
    GroupRoot<0x04, 0x17>(),
};

}  // namespace

constinit const ItemStep kItemChain03 = &TableStep<kFanControlItems>;
