#pragma once
// The Super I/O chip's general-purpose pin groups (contracts/super_io_gpio.h) and the board's
// lookups over them.
#include <cstdint>
#include <optional>
#include <utility>

#include "contracts/super_io_gpio.h"

namespace board::sio {

using contracts::sio::GpioGroup;
using contracts::sio::kActivationRegister;
using contracts::sio::kGpioGroups;
using contracts::sio::kOutputTypeDevice;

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
