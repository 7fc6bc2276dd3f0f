// Chain 2, group 0x03: CPU ratio limits and voltages.
#include "items/families/item_chains.h"
#include "items/framework/item_registration.h"

namespace {

constexpr ItemDef kCpuTuningItems[] = {
    GroupRoot<0x03, 0>(),
};

}  // namespace

constinit const ItemStep kItemChain02 = &TableStep<kCpuTuningItems>;
