/*
 * Lets one item read or write another through a temporary status record.
 */
#include "items/framework/item_calls.h"

namespace hwitems {

namespace {

// The default marker may accompany OK; other bits mean failure.
bool Answered(int32_t status) {
    return status == ITEM_STATUS_OK || status == (ITEM_STATUS_OK | ITEM_STATUS_IS_DEFAULT);
}

}  // namespace

bool ReadItemValue(C_ITEM* item, uint32_t* value) {
    if (item == nullptr) return false;
    ITEM_STATUS s = {};
    // Set beforehand, so an item that returns without answering counts as failed.
    s.status = ITEM_STATUS_INVALID;
    item->GetItem(&s);
    if (!Answered(s.status)) return false;
    *value = s.value;
    return true;
}

bool WriteItemValue(C_ITEM* item, uint32_t value, uint32_t operation) {
    if (item == nullptr) return false;
    ITEM_STATUS s = {};
    s.status = ITEM_STATUS_INVALID;
    s.value = value;
    s.operation = operation;
    item->SetItem(&s);
    return Answered(s.status);
}

}  // namespace hwitems
