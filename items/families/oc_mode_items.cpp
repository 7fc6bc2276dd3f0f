#include "items/families/oc_mode_items.h"

#include "items/families/cpu_tuning_ids.h"
#include "items/framework/item_calls.h"
#include "items/framework/item_registration.h"
#include "items/platform/msr.h"

namespace hwitems {

C_CUSTOM_RATIO_ITEM::C_CUSTOM_RATIO_ITEM(const ITEM_INFO& info, uint32_t fieldSize,
                                         uint32_t fieldOffset)
    : C_OCMR_SETTINGS_ITEM(info, fieldSize, fieldOffset) {
    if (!msr::RatioLimitsProgrammable(ReadMsr(msr::kPlatformInfo))) {
        info_.flags |= ITEM_FLAG_INTERNAL;
    }
}

void C_CUSTOM_RATIO_ITEM::GetItem(ITEM_STATUS* itemStatus) {
    uint32_t stored = 0;
    CachedRead(&stored);  // the item reports its fixed value whatever is stored
    itemStatus->value = kReportedValue;
    itemStatus->status = ITEM_STATUS_OK;
}

void C_CUSTOM_RATIO_ITEM::SetItem(ITEM_STATUS* itemStatus) {
    if (itemStatus->value == kKeepValue) {
        itemStatus->status = ITEM_STATUS_OK;
        return;
    }
    C_OCMR_SETTINGS_ITEM::SetItem(itemStatus);
}

void C_OC_MODE_ITEM::GetItem(ITEM_STATUS* itemStatus) {
    // A switch that is missing or does not answer forces nothing.
    uint32_t overclockingSwitch = 0;
    ReadItemValue(ItemSlot<cpu_tuning::kOverclockingSettingItem>::object, &overclockingSwitch);
    C_OCMR_SETTINGS_ITEM::GetItem(itemStatus);
    if (itemStatus->status == ITEM_STATUS_FAILED) return;
    if (overclockingSwitch != 0) itemStatus->value = kManual;
    itemStatus->status = ITEM_STATUS_OK;
}

}  // namespace hwitems
