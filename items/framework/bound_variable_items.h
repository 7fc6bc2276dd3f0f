#pragma once
// The variable items bound to one variable each. They differ only in the variable, so one
// template serves them all; the class names are the ones the item tables use.
#include <cstdint>

#include "items/framework/firmware_variables.h"
#include "items/framework/variable_item.h"

namespace hwitems {

#pragma pack(push, 1)  // item objects are byte-packed (see item.h)
template <const FirmwareVariable& Variable>
class C_BOUND_VARIABLE_ITEM : public C_VARIABLE_ITEM {
  public:
    C_BOUND_VARIABLE_ITEM(const ITEM_INFO& info, uint32_t fieldSize, uint32_t fieldOffset)
        : C_VARIABLE_ITEM(info, Variable.name, &Variable.guid, fieldSize, fieldOffset) {}
};

using C_SETUP_ITEM = C_BOUND_VARIABLE_ITEM<kSetupVariable>;
using C_FAN_SETUP_ITEM = C_BOUND_VARIABLE_ITEM<kFanSetupVariable>;
using C_OCMR_SETTINGS_ITEM = C_BOUND_VARIABLE_ITEM<kOcmrSettingsVariable>;
using C_OCMR_AP_DATA_ITEM = C_BOUND_VARIABLE_ITEM<kOcmrApDataVariable>;
using C_CPU_SETUP_ITEM = C_BOUND_VARIABLE_ITEM<kCpuSetupVariable>;
using C_PCH_SETUP_ITEM = C_BOUND_VARIABLE_ITEM<kPchSetupVariable>;
using C_SA_SETUP_ITEM = C_BOUND_VARIABLE_ITEM<kSaSetupVariable>;
// The lighting classes (led_items.h) are bound to SetupLedData through this base.
using C_LED_VARIABLE_ITEM = C_BOUND_VARIABLE_ITEM<kLedSetupVariable>;
#pragma pack(pop)

}  // namespace hwitems
