#include "items/framework/led_items.h"

#include "items/framework/item_registration.h"
#include "items/platform/global_lock.h"

namespace hwitems {

namespace {

struct SwitchStates {
    uint8_t item;
    uint8_t companion;
};
// The position is the stored code, so the order must not change: code 2 means item on, companion
// off.
constexpr SwitchStates kSwitchCodes[] = {{1, 1}, {0, 0}, {1, 0}, {0, 1}};

// The first three codes by the table; every other pair is code 3.
uint32_t EncodeSwitch(uint32_t item, int32_t companion) {
    // Code 3 is left out of the search because it is also the fallback: item 0 with companion 1
    // ends there, as does a state such as 5.
    for (uint32_t code = 0; code < 3; ++code) {
        if (kSwitchCodes[code].item == item && kSwitchCodes[code].companion == companion) {
            return code;
        }
    }
    return 3;
}

// Writes the byte with the global lock held. False when the lock was not obtained; *written
// then is untouched, else it says whether the mailbox carried the write.
bool LockedWrite(C_STORED_ITEM* item, uint32_t value, bool* written) {
    const GlobalLockHolder lock;
    if (!lock) return false;
    *written = item->WriteValue(value);
    return true;
}

}  // namespace

C_LED_SETUP_ITEM::C_LED_SETUP_ITEM(const ITEM_INFO& info, uint32_t fieldSize, uint32_t fieldOffset)
    : C_LED_VARIABLE_ITEM(info, fieldSize, fieldOffset) {
    uint32_t value = 0;
    if (CachedRead(&value)) currentValue_ = value;
}

void C_LED_SETUP_ITEM::GetItem(ITEM_STATUS* itemStatus) {
    // A byte that could not be read while loading is tried again rather than reported.
    uint32_t value = 0;
    if (currentValue_ == kStoredValueNotRead) {
        if (!CachedRead(&value)) {
            itemStatus->status = ITEM_STATUS_FAILED;
            return;
        }
        currentValue_ = value;
    }
    itemStatus->value = currentValue_;
    itemStatus->status = ITEM_STATUS_OK;
}

void C_LED_SETUP_ITEM::SetItem(ITEM_STATUS* itemStatus) {
    // The mode item accepts a set without writing anything.
    if (info_.id == kLedModeItemId) {
        itemStatus->status = ITEM_STATUS_OK;
        return;
    }
    const uint32_t value = itemStatus->value & 0xFF;
    bool written = false;
    if (!LockedWrite(this, value, &written)) return;  // no answer without the lock
    if (!written) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    // Both copies change together, after the write, so a failed write leaves the old value to be
    // reported.
    cachedValue_ = value;
    currentValue_ = value;
    itemStatus->status = ITEM_STATUS_OK;
}

C_LED_SWITCH_ITEM::C_LED_SWITCH_ITEM(const ITEM_INFO& info, uint32_t fieldSize,
                                     uint32_t fieldOffset)
    : C_LED_VARIABLE_ITEM(info, fieldSize, fieldOffset) {
    uint32_t code = 0;
    if (CachedRead(&code)) currentCode_ = code;
    // The mode is sampled once, here, so the mode item's step has to run before this one; with an
    // empty slot lightingMode_ keeps its initial value.
    if (C_ITEM* mode = ItemSlot<kLedModeItemId>::object) {
        ITEM_STATUS record{};
        record.status = ITEM_STATUS_INVALID;
        mode->GetItem(&record);
        // A value flagged as default is accepted like a plain OK.
        if ((record.status & ~ITEM_STATUS_IS_DEFAULT) == ITEM_STATUS_OK) {
            lightingMode_ = record.value;
        }
    }
}

void C_LED_SWITCH_ITEM::GetItem(ITEM_STATUS* itemStatus) {
    if (currentCode_ == kStoredValueNotRead) {
        uint32_t code = 0;
        if (!CachedRead(&code)) {
            itemStatus->status = ITEM_STATUS_FAILED;
            return;
        }
        currentCode_ = code;
    }
    // A code the table does not have is a setting the item cannot show.
    if (currentCode_ >= sizeof kSwitchCodes / sizeof kSwitchCodes[0]) {
        itemStatus->status = ITEM_STATUS_OUT_OF_RANGE;
        return;
    }
    itemStatus->value = kSwitchCodes[currentCode_].item;
    companionState_ = kSwitchCodes[currentCode_].companion;
    itemStatus->status = ITEM_STATUS_OK;
}

void C_LED_SWITCH_ITEM::SetItem(ITEM_STATUS* itemStatus) {
    const uint32_t state = itemStatus->value & 0xFF;
    // In lighting mode 1 this switch reports success but leaves the variable alone.
    if (info_.id == kLedS0SwitchItemId && lightingMode_ == 1) {
        itemStatus->status = ITEM_STATUS_OK;
        return;
    }
    // The companion keeps its state: after code 0 was decoded as 1 and 1, switching the item off
    // encodes 0 and 1 as code 3.
    const uint32_t code = EncodeSwitch(state, companionState_);
    bool written = false;
    if (!LockedWrite(this, code, &written)) return;  // no answer without the lock
    if (!written) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    cachedValue_ = code;
    currentCode_ = code;
    itemStatus->status = ITEM_STATUS_OK;
}

}  // namespace hwitems
