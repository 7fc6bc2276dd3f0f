#include "items/platform/pch_gpio.h"

#include "items/platform/hardware_access.h"
#include "items/platform/trace_format.h"

namespace hwitems {

namespace pch = contracts::pch;

namespace {

uint32_t PadByteAddress(uint32_t pad, uint32_t byte, uint32_t* address) {
    const uint32_t dw0 = PchGpioPadToMmioAddress(pad);
    // Zero can mark a missing pad because a real address carries the bits of kPchPcrBase and so is
    // never 0.
    if (dw0 == 0) return kGpioInvalidPad;
    *address = dw0 + byte;
    return kGpioSuccess;
}

uint32_t ReadPadByte(uint32_t pad, uint32_t byte, uint8_t* value) {
    uint32_t address = 0;
    const uint32_t status = PadByteAddress(pad, byte, &address);
    return status != kGpioSuccess ? status : PhysReadByte(address, value);
}

uint32_t WritePadByte(uint32_t pad, uint32_t byte, uint8_t value) {
    uint32_t address = 0;
    const uint32_t status = PadByteAddress(pad, byte, &address);
    return status != kGpioSuccess ? status : PhysWriteByte(address, value);
}

// Read, change and write back one DW0 byte; nothing is written after a failed read.
template <typename Change>
uint32_t ModifyPadByte(uint32_t pad, uint32_t byte, Change change) {
    uint8_t value = 0;
    const uint32_t status = ReadPadByte(pad, byte, &value);
    // The whole byte goes back, so a change function must carry over the bits it does not own.
    return status != kGpioSuccess ? status : WritePadByte(pad, byte, change(value));
}

// Takes the low word of DW0: the buffer-disable bits are bits 8 and 9, the output level is bit 0.
// With 0x0201 the buffers value is 2, input disabled, and the level bit is set, so the answer is
// kPadModeOutputHigh.
uint8_t ModeOf(uint16_t dw0) {
    const uint8_t buffers = static_cast<uint8_t>(dw0 >> 8) & 0x03;
    if (buffers == kPadDW1TxDisable) return kPadModeInput;
    if (buffers == kPadDW1RxDisable) {
        return (dw0 & kPadDW0TxState) ? kPadModeOutputHigh : kPadModeOutputLow;
    }
    return buffers == 0x03 ? kPadModeBothDisabled : kPadModeBothEnabled;
}

}  // namespace

const pch::PadGroup* PchGpioGroup(uint32_t group) {
    return group < pch::kPadGroups.size() ? &pch::kPadGroups[group] : nullptr;
}

uint32_t PchGpioPadToMmioAddress(uint32_t pad) {
    const pch::PadGroup* group = PchGpioGroup(pch::PadGroupOf(pad));
    const uint32_t index = pch::PadIndexOf(pad);
    const uint32_t pid = group != nullptr ? group->pid : 0;
    const uint16_t offset =
        group != nullptr ? static_cast<uint16_t>(group->padConfigBase + pch::kPadStride * index)
                         : 0;
    Trace("PchGpioPadToMmioAddress, GpioPad = 0x%x, Pid = 0x%x, Offset = 0x%x.\n", pad, pid,
          uint32_t{offset});
    // A pad outside the table would name another group's registers, or none at all.
    if (group == nullptr || index >= group->padCount) return 0;
    return pch::kPcrBase | pid << 16 | offset;
}

uint32_t PchGpioSetInput(uint32_t pad) {
    return ModifyPadByte(pad, 1, [](uint8_t v) {
        return static_cast<uint8_t>((v | kPadDW1TxDisable) & ~kPadDW1RxDisable);
    });
}

uint32_t PchGpioSetOutput(uint32_t pad, uint8_t level) {
    const uint32_t status = ModifyPadByte(pad, 1, [](uint8_t v) {
        return static_cast<uint8_t>((v & ~kPadDW1TxDisable) | kPadDW1RxDisable);
    });
    // The level is left alone when the direction could not be changed. A failure in the second
    // step leaves the pad an output with its earlier level bit.
    if (status != kGpioSuccess) return status;
    return ModifyPadByte(pad, 0, [level](uint8_t v) {
        return static_cast<uint8_t>(level != 0 ? (v | kPadDW0TxState) : (v & ~kPadDW0TxState));
    });
}

uint32_t PchGpioGetInput(uint32_t pad, uint8_t* level) {
    uint8_t value = 0;
    const uint32_t status = ReadPadByte(pad, 0, &value);
    if (status == kGpioSuccess) *level = (value & kPadDW0RxState) ? 1 : 0;
    return status;
}

uint32_t PchGpioGetMode(uint32_t pad, uint8_t* mode) {
    uint32_t address = 0;
    uint32_t status = PadByteAddress(pad, 0, &address);
    uint16_t dw0 = 0;
    // One word read covers both bytes, so the buffer bits and the level come from the same moment.
    if (status == kGpioSuccess) status = PhysReadWord(address, &dw0);
    if (status == kGpioSuccess) *mode = ModeOf(dw0);
    return status;
}

}  // namespace hwitems
