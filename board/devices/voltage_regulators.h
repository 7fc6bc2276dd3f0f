#pragma once
// The two regulators on the board's SMBus (their registers: contracts/voltage_regulators.h)
// and the values the board ships with.
#include <cstdint>

#include "contracts/voltage_regulators.h"

namespace board::vrm {

using namespace contracts::vrm;

// The board as shipped: the core rail in override mode at VID 0xC9, graphics in offset mode
// with no offset, load-line at its middle setting.
struct RegisterDefault {
    uint8_t reg, value;
};
inline constexpr RegisterDefault kDefaults[] = {
    {kCoreMode1, kModeOverride | kOverrideApplied},
    {kCoreMode2, 0x00},
    {kCoreOverrideVid, 0xC9},
    {kCoreLoadLine1, 0x88},
    {kCoreLoadLine2, 0x88},
    {kGraphicsMode1, 0x00},
    {kGraphicsMode2, kOffsetApplied},
    {kGraphicsLoadLine, 0x88},
};

}  // namespace board::vrm

namespace board::rails {

using namespace contracts::rails;

}  // namespace board::rails
