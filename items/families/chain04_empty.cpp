// Chain 4 has no items; its runner returns at once.
#include "items/families/item_chains.h"

namespace hwitems {

constinit const ItemStep kItemChain04 = nullptr;

}  // namespace hwitems
