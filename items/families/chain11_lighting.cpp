// Chain 11, group 0x13: RGB lighting switches. This chain has no group root; its first step
// registers a lighting item, so until those items exist the chain is empty.
#include "items/families/item_chains.h"

constinit const ItemStep kItemChain11 = nullptr;
