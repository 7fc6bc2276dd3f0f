#include "contracts/hwitems32_entry.h"
#include "items/families/item_chains.h"
#include "items/framework/item_chain.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

extern "C" int WINAPI_CALL DllMain(void*, uint32_t reason, void*) {
    if (reason == kDllProcessAttach) {
        // Chain order is creation order: later items consult earlier ones through their slots.
        RunItemChain(kItemChain01);
        RunItemChain(kItemChain02);
        RunItemChain(kItemChain03);
        RunItemChain(kItemChain04);
        RunItemChain(kItemChain05);
        RunItemChain(kItemChain06);
        RunItemChain(kItemChain07);
        RunItemChain(kItemChain08);
        RunItemChain(kItemChain09);
        RunItemChain(kItemChain10);
        RunItemChain(kItemChain11);
        RunItemChain(kItemChain12);
    }
    return 1;
}
