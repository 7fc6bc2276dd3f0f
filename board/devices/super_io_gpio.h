#pragma once
// The Super I/O chip's general-purpose pin groups: per group a logical device with a
// direction register (a set bit is an input) and a data register, an activation bit in the
// device's register 0x30, and an output-type register in logical device 0x0F. Pins are numbered
// group * 10 + bit.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace board::sio {

inline constexpr uint8_t kOutputTypeDevice = 0x0F;
inline constexpr uint8_t kActivationRegister = 0x30;

struct GpioGroup {
    uint8_t outputTypeRegister;
    uint8_t device;
    uint8_t activationBit;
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

// The group whose data register this is, if any.
inline std::optional<uint8_t> GroupOfDataRegister(uint8_t device, uint8_t reg) {
    for (uint8_t g = 0; g < kGpioGroups.size(); ++g) {
        if (kGpioGroups[g].device == device && kGpioGroups[g].dataRegister == reg) return g;
    }
    return std::nullopt;
}

// Group and bit of a pin number, or nullopt when the pin does not exist.
inline std::optional<std::pair<uint8_t, uint8_t>> SplitPin(unsigned pin) {
    const unsigned group = pin / 10, bit = pin % 10;
    if (group >= kGpioGroups.size() || bit > 7) return std::nullopt;
    return std::pair<uint8_t, uint8_t>{static_cast<uint8_t>(group), static_cast<uint8_t>(bit)};
}

}  // namespace board::sio
