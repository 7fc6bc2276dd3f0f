#include "items/platform/pch_gpio.h"

#include "contracts/kernel32_api.h"
#include "items/framework/trace_format.h"
#include "items/platform/hardware_access.h"

namespace {

// The twelve other group-register offsets of each community row are not used here.
constexpr PchGpioGroupRow kGroups[PCH_GPIO_GROUP_COUNT] = {
    {0x6E, 0x0700, 25}, {0x6E, 0x0890, 23}, {0x6E, 0x0A00, 12}, {0x6E, 0x0AC0, 27},
    {0x6E, 0x0C70, 8},  {0x6D, 0x0700, 24}, {0x6D, 0x0880, 8},  {0x6D, 0x0900, 24},
    {0x6C, 0x0700, 17}, {0x6B, 0x0700, 9},  {0x6B, 0x0790, 16}, {0x6B, 0x0890, 24},
    {0x6B, 0x0A10, 84}, {0x6A, 0x0700, 8},  {0x6A, 0x0780, 23}, {0x6A, 0x08F0, 15},
    {0x6A, 0x09E0, 24}, {0x69, 0x0700, 25}, {0x69, 0x0890, 9},  {0x69, 0x0920, 14},
};

uint32_t PadByteAddress(uint32_t pad, uint32_t byte, uint32_t* address) {
    const uint32_t dw0 = PchGpioPadToMmioAddress(pad);
    if (dw0 == 0) return GPIO_INVALID_PAD;
    *address = dw0 + byte;
    return GPIO_SUCCESS;
}

uint32_t ReadPadByte(uint32_t pad, uint32_t byte, uint8_t* value) {
    uint32_t address = 0;
    const uint32_t status = PadByteAddress(pad, byte, &address);
    return status != GPIO_SUCCESS ? status : PhysReadByte(address, value);
}

uint32_t WritePadByte(uint32_t pad, uint32_t byte, uint8_t value) {
    uint32_t address = 0;
    const uint32_t status = PadByteAddress(pad, byte, &address);
    return status != GPIO_SUCCESS ? status : PhysWriteByte(address, value);
}

// Read, change and write back one DW0 byte; nothing is written after a failed read.
template <typename Change>
uint32_t ModifyPadByte(uint32_t pad, uint32_t byte, Change change) {
    uint8_t value = 0;
    const uint32_t status = ReadPadByte(pad, byte, &value);
    return status != GPIO_SUCCESS ? status : WritePadByte(pad, byte, change(value));
}

uint8_t ModeOf(uint16_t dw0) {
    const uint8_t buffers = static_cast<uint8_t>(dw0 >> 8) & 0x03;
    if (buffers == PAD_DW1_TX_DISABLE) return PAD_MODE_INPUT;
    if (buffers == PAD_DW1_RX_DISABLE) {
        return (dw0 & PAD_DW0_TX_STATE) ? PAD_MODE_OUTPUT_HIGH : PAD_MODE_OUTPUT_LOW;
    }
    return buffers == 0x03 ? PAD_MODE_BOTH_DISABLED : PAD_MODE_BOTH_ENABLED;
}

}  // namespace

const PchGpioGroupRow* PchGpioGroup(uint32_t group) {
    return group < PCH_GPIO_GROUP_COUNT ? &kGroups[group] : nullptr;
}

uint32_t PchGpioPadToMmioAddress(uint32_t pad) {
    const PchGpioGroupRow* group = PchGpioGroup((pad >> 16) & 0xFF);
    const uint32_t index = pad & 0xFF;
    const uint32_t pid = group != nullptr ? group->pid : 0;
    const uint16_t offset =
        group != nullptr ? static_cast<uint16_t>(group->padConfigBase + PCH_PAD_CONFIG_STRIDE * index)
                         : 0;
    OutputDebugStringA(
        TraceFormat("PchGpioPadToMmioAddress, GpioPad = 0x%x, Pid = 0x%x, Offset = 0x%x.\n", pad,
                    pid, uint32_t{offset}));
    // A pad outside the table would name another group's registers, or none at all.
    if (group == nullptr || index >= group->padCount) return 0;
    return PCH_PCR_BASE | pid << 16 | offset;
}

uint32_t PchGpioSetInput(uint32_t pad) {
    return ModifyPadByte(pad, 1, [](uint8_t v) {
        return static_cast<uint8_t>((v | PAD_DW1_TX_DISABLE) & ~PAD_DW1_RX_DISABLE);
    });
}

uint32_t PchGpioSetOutput(uint32_t pad, uint8_t level) {
    const uint32_t status = ModifyPadByte(pad, 1, [](uint8_t v) {
        return static_cast<uint8_t>((v & ~PAD_DW1_TX_DISABLE) | PAD_DW1_RX_DISABLE);
    });
    if (status != GPIO_SUCCESS) return status;
    return ModifyPadByte(pad, 0, [level](uint8_t v) {
        return static_cast<uint8_t>(level != 0 ? (v | PAD_DW0_TX_STATE) : (v & ~PAD_DW0_TX_STATE));
    });
}

uint32_t PchGpioGetInput(uint32_t pad, uint8_t* level) {
    uint8_t value = 0;
    const uint32_t status = ReadPadByte(pad, 0, &value);
    if (status == GPIO_SUCCESS) *level = (value & PAD_DW0_RX_STATE) ? 1 : 0;
    return status;
}

uint32_t PchGpioGetMode(uint32_t pad, uint8_t* mode) {
    uint32_t address = 0;
    uint32_t status = PadByteAddress(pad, 0, &address);
    uint16_t dw0 = 0;
    if (status == GPIO_SUCCESS) status = PhysReadWord(address, &dw0);
    if (status == GPIO_SUCCESS) *mode = ModeOf(dw0);
    return status;
}
