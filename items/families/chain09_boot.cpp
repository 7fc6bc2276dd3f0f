// Chain 9, group 0x10: boot options.
#include "items/families/item_chains.h"
#include "items/framework/item_registration.h"

namespace {

constexpr ItemDef kBootItems[] = {
    GroupRoot<0x10, 0>(),
};

}  // namespace

constinit const ItemStep kItemChain09 = &TableStep<kBootItems>;
