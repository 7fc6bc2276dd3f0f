// Chain 6, group 0x09: overclocking mode.
#include "items/families/item_chains.h"
#include "items/framework/item_registration.h"

namespace {

constexpr ItemDef kOcModeItems[] = {
    GroupRoot<0x09, 1>(),
};

}  // namespace

constinit const ItemStep kItemChain06 = &TableStep<kOcModeItems>;
