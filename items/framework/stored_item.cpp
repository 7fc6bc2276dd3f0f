/*
 * Puts a read cache in front of a backing store that derived classes supply by overriding
 * ReadValue and WriteValue. GetItem goes through CachedRead, while SetItem writes the store first
 * and the cache second, so both share cachedValue_.
 */
#include "items/framework/stored_item.h"

namespace hwitems {

bool C_STORED_ITEM::ReadValue(uint32_t* result) {
    *result = kStoredValueNotRead;
    return true;
}

bool C_STORED_ITEM::WriteValue(uint32_t) { return true; }

bool C_STORED_ITEM::CachedRead(uint32_t* value) {
    // A store that really holds 0xFFFFFFFF still looks unread, so it is read again on each call.
    if (cachedValue_ == kStoredValueNotRead) {
        uint32_t read = 0;
        if (!ReadValue(&read)) return false;
        cachedValue_ = read;
    }
    *value = cachedValue_;
    return true;
}

void C_STORED_ITEM::GetItem(ITEM_STATUS* itemStatus) {
    uint32_t value = 0;
    if (!CachedRead(&value)) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    itemStatus->value = value;
    itemStatus->status = ITEM_STATUS_OK;
    if (value == static_cast<uint32_t>(info_.defaultValue)) {
        itemStatus->status |= ITEM_STATUS_IS_DEFAULT;
    }
}

void C_STORED_ITEM::SetItem(ITEM_STATUS* itemStatus) {
    // ITEM_OP_APPLY alone is acknowledged: the stored setting takes effect at the next boot.
    if (itemStatus->operation & ITEM_OP_STORE) {
        if (!WriteValue(itemStatus->value)) {
            itemStatus->status = ITEM_STATUS_FAILED;
            return;
        }
        cachedValue_ = itemStatus->value;
    }
    itemStatus->status = ITEM_STATUS_OK;
}

}  // namespace hwitems
