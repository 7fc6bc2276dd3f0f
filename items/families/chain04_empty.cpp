// Chain 4 has no items; its runner returns at once.
#include "items/families/item_chains.h"

constinit const ItemStep kItemChain04 = nullptr;
