// Chain 5, group 0x06: monitored temperatures, fan speeds and voltages.
#include "items/families/item_chains.h"
#include "items/framework/item_registration.h"

namespace {

constexpr ItemDef kSensorItems[] = {
    GroupRoot<0x06, 3>(),
};

}  // namespace

constinit const ItemStep kItemChain05 = &TableStep<kSensorItems>;
