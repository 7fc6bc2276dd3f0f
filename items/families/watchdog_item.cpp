/*
 * Switches the Super I/O watchdog on or off from a single count, where 0 means off. SetItem
 * updates the enable bit in the control register, then the activation bit of the watchdog device,
 * and writes the count last.
 */
#include "items/families/watchdog_item.h"

#include <cstdint>

#include "items/platform/super_io.h"

namespace hwitems {

namespace {

constexpr uint8_t kWatchdogControlDevice = 0x0D;
constexpr uint8_t kWatchdogControl = 0xF0;
constexpr uint8_t kWatchdogEnableBit = 0x08;
constexpr uint8_t kWatchdogControlMask = 0xE7;  // bits 3 and 4 cleared
constexpr uint8_t kWatchdogDevice = 0x08;
constexpr uint8_t kWatchdogActivationBit = 0x10;
constexpr uint8_t kWatchdogCount = 0xF9;

}  // namespace

void C_WATCHDOG_ITEM::SetItem(ITEM_STATUS* itemStatus) {
    const uint8_t count = static_cast<uint8_t>(itemStatus->value);
    uint8_t control = 0;
    SioRead(kWatchdogControlDevice, kWatchdogControl, &control);
    // Bit 4 stays cleared in both cases and bit 3 returns only for a nonzero count: 0x1F becomes
    // 0x0F when on, 0x07 when off.
    control &= kWatchdogControlMask;
    if (count != 0) control |= kWatchdogEnableBit;
    SioWrite(kWatchdogControlDevice, kWatchdogControl, control);

    uint8_t activation = 0;
    SioRead(kWatchdogDevice, kSioActivation, &activation);
    activation = count != 0 ? activation | kWatchdogActivationBit
                            : activation & static_cast<uint8_t>(~kWatchdogActivationBit);
    SioWrite(kWatchdogDevice, kSioActivation, activation);

    SioWrite(kWatchdogDevice, kWatchdogCount, count);
    itemStatus->status = ITEM_STATUS_OK;
}

}  // namespace hwitems
