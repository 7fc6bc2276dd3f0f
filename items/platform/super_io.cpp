#include "items/platform/super_io.h"

#include "items/platform/hardware_access.h"
#include "items/platform/trace_format.h"

namespace hwitems {

namespace {

// Returns with the data port aimed at reg and configuration mode still open, so each caller ends
// with Leave(). The device goes in before reg is indexed, because both choices pass through the
// same index port and the last index written is the one in force.
void EnterAndIndex(uint8_t device, uint8_t reg) {
    PortWriteByte(kSioIndexPort, kSioEnterKey);
    PortWriteByte(kSioIndexPort, kSioEnterKey);
    PortWriteByte(kSioIndexPort, kSioDeviceSelect);
    PortWriteByte(kSioDataPort, device);
    PortWriteByte(kSioIndexPort, reg);
}

void Leave() { PortWriteByte(kSioIndexPort, kSioExitKey); }

// One sequence whose data-port value is read, changed by `change` and written back.
template <typename Change>
void ModifyInOneSequence(uint8_t device, uint8_t reg, Change change) {
    EnterAndIndex(device, reg);
    const uint8_t old = PortReadByte(kSioDataPort);
    // The index still points at reg after the read, so the write needs no second selection.
    PortWriteByte(kSioDataPort, change(old));
    Leave();
}

}  // namespace

void SioRead(uint8_t device, uint8_t reg, uint8_t* value) {
    EnterAndIndex(device, reg);
    *value = PortReadByte(kSioDataPort);
    Leave();
}

void SioWrite(uint8_t device, uint8_t reg, uint8_t value) {
    EnterAndIndex(device, reg);
    PortWriteByte(kSioDataPort, value);
    Leave();
}

void SioSetBits(uint8_t device, uint8_t reg, uint8_t mask) {
    ModifyInOneSequence(device, reg, [mask](uint8_t v) { return uint8_t(v | mask); });
}

void SioClearBits(uint8_t device, uint8_t reg, uint8_t mask) {
    // ~mask is computed as an int, and the cast drops its upper bits: v 0xFF with mask 0x08 gives
    // 0xF7.
    ModifyInOneSequence(device, reg, [mask](uint8_t v) { return uint8_t(v & ~mask); });
}

void SioWriteBit(uint8_t device, uint8_t reg, uint8_t bit, uint8_t value) {
    // Only the named bit changes, whatever else the caller's byte holds.
    const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
    uint8_t v = 0;
    // The read and the write are separate sequences, so a caller's lock has to span both to keep
    // other changes to this register.
    SioRead(device, reg, &v);
    v = static_cast<uint8_t>(value != 0 ? (v | mask) : (v & ~mask));
    SioWrite(device, reg, v);
}

void HwmSelectBank(uint8_t bank) {
    PortWriteByte(kHwmIndexPort, kHwmBankSelect);
    const uint8_t old = PortReadByte(kHwmDataPort);
    PortWriteByte(kHwmIndexPort, kHwmBankSelect);
    // Only the low nibble is replaced: old 0x80 with bank 0x0B writes 0x8B.
    PortWriteByte(kHwmDataPort, (old & 0xF0) | (bank & 0x0F));
}

uint8_t HwmRead(uint8_t bank, uint8_t index, uint8_t* value) {
    HwmSelectBank(bank);
    PortWriteByte(kHwmIndexPort, index);
    *value = PortReadByte(kHwmDataPort);
    // The byte is returned as well as stored, so value must point to real storage even when only
    // the result is used.
    return *value;
}

void HwmWrite(uint8_t bank, uint8_t index, uint8_t value) {
    HwmSelectBank(bank);
    PortWriteByte(kHwmIndexPort, index);
    PortWriteByte(kHwmDataPort, value);
}

using contracts::sio::GpioGroup;
using contracts::sio::kGpioGroups;

namespace {

// The pin's group row and bit, or null (traced) for a pin outside the table.
const GpioGroup* SplitPin(uint8_t pin, uint8_t* bit) {
    *bit = pin % 10;
    const GpioGroup* row = *bit > 7 ? nullptr : SioGpioGroup(pin / 10);
    if (row == nullptr) Trace("Pin Number over 7 or Pin Group over 9.\n");
    return row;
}

}  // namespace

const GpioGroup* SioGpioGroup(uint8_t group) {
    return group < kGpioGroups.size() ? &kGpioGroups[group] : nullptr;
}

bool SioGpioGroupRegs(uint8_t group, uint8_t* device, uint8_t* dataRegister) {
    const GpioGroup* row = SioGpioGroup(group);
    if (row == nullptr) return false;
    *device = row->device;
    *dataRegister = row->dataRegister;
    return true;
}

namespace OemLib {

void ConfigSioGpio(uint8_t pin, uint8_t inOut, uint8_t level) {
    Trace("OemLib::ConfigSioGpio, Pin = %d, InOut = %d, Level = %d.\n", uint32_t{pin},
          uint32_t{inOut}, uint32_t{level});
    uint8_t bit = 0;
    const GpioGroup* row = SplitPin(pin, &bit);
    if (row == nullptr) return;
    // The output-type register is the one the group's row names.
    SioWriteBit(contracts::sio::kOutputTypeDevice, row->outputTypeRegister, bit, 0);
    uint8_t activation = 0;
    SioRead(row->device, kSioActivation, &activation);
    SioWrite(row->device, kSioActivation, activation | row->activationBit);
    if (inOut != 0) {
        SioWriteBit(row->device, row->directionRegister, bit, 1);
        return;
    }
    SioWriteBit(row->device, row->directionRegister, bit, 0);
    SioWriteBit(row->device, row->dataRegister, bit, level);
}

uint8_t ReadSioGpioLevel(uint8_t pin) {
    Trace("OemLib::ReadSioGpioLevel, Pin = %d.\n", uint32_t{pin});
    uint8_t bit = 0;
    const GpioGroup* row = SplitPin(pin, &bit);
    if (row == nullptr) return 0;
    uint8_t data = 0;
    SioRead(row->device, row->dataRegister, &data);
    return (data >> bit) & 1;
}

}  // namespace OemLib

}  // namespace hwitems
