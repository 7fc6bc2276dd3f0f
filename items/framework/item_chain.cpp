#include "items/framework/item_chain.h"

void RunItemChain(ItemStep first) {
    for (ItemStep step = first; step != nullptr; step = step().step) {
    }
}
