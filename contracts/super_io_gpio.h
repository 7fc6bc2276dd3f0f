#pragma once
// The Super I/O chip's general-purpose pin groups, as the item provider programs them and the
// board's chip serves them. Pins are numbered group * 10 + bit (groups 0-9, bits 0-7). Per
// group: a logical device with a direction register (a set bit is an input) and a data
// register (the pin levels), an activation bit in the device's register 0x30, and an
// output-type register in logical device 0x0F whose pin bit is cleared when a pin is
// configured. Header-only: the provider includes it.
#include <array>
#include <cstdint>

namespace contracts::sio {

inline constexpr uint8_t kOutputTypeDevice = 0x0F;
inline constexpr uint8_t kActivationRegister = 0x30;

struct GpioGroup {
    uint8_t outputTypeRegister;  // in logical device 0x0F
    uint8_t device;
    uint8_t activationBit;  // in register 0x30 of the device
    uint8_t directionRegister;
    uint8_t dataRegister;
};

inline constexpr std::array<GpioGroup, 10> kGpioGroups = {{
    {0xE9, 0x08, 0x02, 0xE0, 0xE1},
    {0xE0, 0x08, 0x80, 0xF0, 0xF1},
    {0xE1, 0x09, 0x01, 0xE0, 0xE1},
    {0xE2, 0x09, 0x02, 0xE4, 0xE5},
    {0xE3, 0x09, 0x04, 0xF0, 0xF1},
    {0xE4, 0x09, 0x08, 0xF4, 0xF5},
    {0xE5, 0x07, 0x01, 0xF4, 0xF5},
    {0xE6, 0x07, 0x02, 0xE0, 0xE1},
    {0xE7, 0x07, 0x04, 0xE4, 0xE5},
    {0xEA, 0x07, 0x08, 0xE8, 0xE9},
}};

}  // namespace contracts::sio
