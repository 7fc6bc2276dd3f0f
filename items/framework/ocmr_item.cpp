#include "items/framework/ocmr_item.h"

#include "items/platform/trace_format.h"

namespace hwitems {

C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK(const ITEM_INFO& info, uint32_t fieldSize, uint32_t fieldOffset)
    : C_OCMR_SETTINGS_ITEM(info, fieldSize, fieldOffset) {
    Trace("C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK");
}

void C_OCMR_ITEM_BCLK::GetItem(ITEM_STATUS* itemStatus) { itemStatus->status = ITEM_STATUS_OK; }

void C_OCMR_ITEM_BCLK::SetItem(ITEM_STATUS* itemStatus) { itemStatus->status = ITEM_STATUS_OK; }

}  // namespace hwitems
