/*
 * Controls four voltage rails through one PCH pad each. The item's id selects the pad; a read
 * turns the pad's mode into 0 or 1, and a write can store the setting, change the pad, or both, as
 * the operation flags ask.
 */
#include "items/families/gpio_voltage_item.h"

#include "items/platform/pch_gpio.h"

namespace hwitems {

namespace {

struct GpioRail {
    uint32_t itemId;
    uint32_t pad;
};

constexpr GpioRail kGpioRails[] = {
    {0x03020035, 0x08000014},  // CPU 1.8V small rail
    {0x03020037, 0x08000013},  // PCH core
    {0x03020038, 0x08000015},  // PCH 1.05V primary
    {0x03020039, 0x08110015},  // PCH 1.8V primary
};

// The rail's pad, or 0 for an id without one.
uint32_t PadOf(uint32_t itemId) {
    for (const GpioRail& rail : kGpioRails) {
        if (rail.itemId == itemId) return rail.pad;
    }
    return 0;
}

}  // namespace

void C_GPIO_VOLTAGE::GetItem(ITEM_STATUS* itemStatus) {
    uint8_t mode = 0;
    const uint32_t pad = PadOf(info_.id);
    if (pad == 0 || PchGpioGetMode(pad, &mode) != kGpioSuccess) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    itemStatus->value = mode == kPadModeOutputHigh ? 1 : 0;
    itemStatus->status = ITEM_STATUS_OK;
}

void C_GPIO_VOLTAGE::SetItem(ITEM_STATUS* itemStatus) {
    const uint32_t value = itemStatus->value;
    const uint32_t pad = PadOf(info_.id);
    if (value >= info_.count) {
        itemStatus->status = ITEM_STATUS_OUT_OF_RANGE;
        return;
    }
    // The stored value is one higher than the item's, so 0 is kept as 1. Storing comes first; a
    // pad failure afterwards does not undo it.
    if (pad == 0 || ((itemStatus->operation & ITEM_OP_STORE) && !WriteValue(value + 1))) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    if (itemStatus->operation & ITEM_OP_APPLY) {
        // 0 releases the pad to input rather than driving it low, and GetItem reads that back as
        // 0.
        const uint32_t result = (value & 1) ? PchGpioSetOutput(pad, 1) : PchGpioSetInput(pad);
        if (result != kGpioSuccess) {
            itemStatus->status = ITEM_STATUS_FAILED;
            return;
        }
    }
    itemStatus->status = ITEM_STATUS_OK;
}

}  // namespace hwitems
