// Chain 11, group 0x13: RGB lighting switches. This chain has no group root. Both switches
// read "VYRA WDL" through its slot while they are created, so it comes first.
#include "items/families/item_chains.h"
#include "items/framework/item_registration.h"
#include "items/framework/led_items.h"

namespace hwitems {

namespace {

constexpr ItemDef kLightingItems[] = {
    RegisteredItem<kLedModeItemId, C_LED_SETUP_ITEM, 1u, 0x03u>(
        {.name = "VYRA WDL", .defaultValue = 1, .step = 1, .count = 2}),
    RegisteredItem<kLedS0SwitchItemId, C_LED_SWITCH_ITEM, 1u, 0x04u>(
        {.name = "RGB LED S0 Switch", .defaultValue = 1, .step = 1, .count = 2}),
    RegisteredItem<0x13060044, C_LED_SWITCH_ITEM, 1u, 0x05u>(
        {.name = "RGB LED S5 Switch", .defaultValue = 1, .step = 1, .count = 2}),
};

}  // namespace

constinit const ItemStep kItemChain11 = &TableStep<kLightingItems>;

}  // namespace hwitems
