#include "items/framework/item.h"

namespace hwitems {

void C_ITEM::GetInfo(ITEM_INFO* out) { *out = info_; }

void C_ITEM::GetItem(ITEM_STATUS* itemStatus) { itemStatus->status = ITEM_STATUS_UNSUPPORTED; }

void C_ITEM::SetItem(ITEM_STATUS* itemStatus) { itemStatus->status = ITEM_STATUS_UNSUPPORTED; }

void C_ITEM::AnswerIndex(ITEM_STATUS* itemStatus, int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= info_.count) {
        itemStatus->status = ITEM_STATUS_OUT_OF_RANGE;
        return;
    }
    itemStatus->value = static_cast<uint32_t>(index);
    itemStatus->status = ITEM_STATUS_OK;
}

void C_CONST_ITEM::GetItem(ITEM_STATUS* itemStatus) {
    // A negative default keeps its bit pattern: -1 is reported as 0xFFFFFFFF.
    itemStatus->value = static_cast<uint32_t>(info_.defaultValue);
    itemStatus->status = ITEM_STATUS_OK;
}

void C_FLAG_ITEM::GetItem(ITEM_STATUS* itemStatus) {
    itemStatus->value = static_cast<uint32_t>(fixedValue_);
    itemStatus->status = ITEM_STATUS_OK;
}

}  // namespace hwitems
