// Chain 6, group 0x09: overclocking mode.
#include "items/families/item_chains.h"
#include "items/families/oc_mode_items.h"
#include "items/framework/item_registration.h"

namespace hwitems {

namespace {

// The position is the option's value, so the null entries hold places 2 and 4. Without them
// "Profile" would move from 3 to 2 and "Memory EPP" from 5 to 3. The row's count of 6 includes the
// nulls and must match the array length.
constexpr const char* kOcModeOptions[] = {"Auto", "Manual", nullptr, "Profile", nullptr,
                                          "Memory EPP"};

constexpr ItemDef kOcModeItems[] = {
    GroupRoot<0x09, 1>(),
    RegisteredItem<0x09060001, C_CUSTOM_RATIO_ITEM, 1u, 0x34u>(
        {.name = "Customized ratio setting", .flags = 0x40000000, .count = 4}),
    RegisteredItem<0x09080000, C_OC_MODE_ITEM, 1u, 0x00u>(
        {.name = "NX Overclocking", .count = 6, .optionNames = kOcModeOptions}),
};

}  // namespace

constinit const ItemStep kItemChain06 = &TableStep<kOcModeItems>;

}  // namespace hwitems
