// Chain 8, group 0x0E: the voltage regulator's load-line calibration and power phases.
#include "items/families/item_chains.h"
#include "items/families/loadline_item.h"
#include "items/framework/firmware_variables.h"
#include "items/framework/item_registration.h"

namespace hwitems {

namespace {

constexpr const char* kLoadLineOptions[] = {"Level 1", "Level 2", "Level 3", "Level 4",
                                            "Level 5", "Level 6", "Level 7"};
constexpr const char* kPhaseOptions[] = {"Standard", "Extreme"};

// All three keep their byte, stored one above the value, in the overclocking settings.
template <uint32_t Id, uint32_t Offset>
constexpr ItemDef LoadLineItem(ITEM_INFO info) {
    return RegisteredItem<Id, C_LOADLINE_ITEM, 1u, Offset, &kOcmrSettingsVariable, true>(info);
}

constexpr ItemDef kRegulatorItems[] = {
    GroupRoot<0x0E, 3>(),
    LoadLineItem<kCpuLoadlineItemId, 0x4B3>(
        {.name = "CPU Load-line Calibration", .count = 7, .optionNames = kLoadLineOptions}),
    LoadLineItem<kCpuPowerPhaseItemId, 0x4BC>(
        {.name = "CPU Power Phase Control", .count = 2, .optionNames = kPhaseOptions}),
    LoadLineItem<kGraphicsLoadlineItemId, 0x4C0>({.name = "CPU Graphics Load-line Calibration",
                                                    .count = 7,
                                                    .optionNames = kLoadLineOptions}),
};

}  // namespace

constinit const ItemStep kItemChain08 = &TableStep<kRegulatorItems>;

}  // namespace hwitems
