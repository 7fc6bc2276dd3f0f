/*
 * Runs steps in a loop, so long chains add no stack depth.
 */
#include "items/framework/item_chain.h"

namespace hwitems {

void RunItemChain(ItemStep first) {
    for (ItemStep step = first; step != nullptr; step = step().step) {
    }
}

}  // namespace hwitems
