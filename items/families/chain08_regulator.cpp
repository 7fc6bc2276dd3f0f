// Chain 8, group 0x0E: voltage regulator load-line calibration and power phases.
#include "items/families/item_chains.h"
#include "items/framework/item_registration.h"

namespace {

constexpr ItemDef kRegulatorItems[] = {
    GroupRoot<0x0E, 3>(),
};

}  // namespace

constinit const ItemStep kItemChain08 = &TableStep<kRegulatorItems>;
