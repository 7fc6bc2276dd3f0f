#pragma once
// General-purpose pads of the chipset, reached through its memory-mapped private
// configuration space: each GPIO community has a port ID, and a pad's first configuration
// register (DW0) sits at the group's pad-configuration base + 16 * pad in that community's
// window. Every access is a single physical access at an address computed (and traced) anew.
//
// A pad identifier carries the group in bits 23:16 and the pad in bits 7:0. A group outside
// the table or a pad beyond its group's pad count has no address; the operations then touch
// nothing and answer GPIO_INVALID_PAD. A failed read is never written back.
#include <cstdint>

#include "contracts/pch_gpio_communities.h"

namespace hwitems {

// DW0 bits of the byte that holds them.
inline constexpr uint8_t kPadDW0TxState = contracts::pch::kTxState;           // byte 0
inline constexpr uint8_t kPadDW0RxState = contracts::pch::kRxState;           // byte 0, read-only
inline constexpr uint8_t kPadDW1TxDisable = contracts::pch::kTxDisable >> 8;  // byte 1
inline constexpr uint8_t kPadDW1RxDisable = contracts::pch::kRxDisable >> 8;  // byte 1

// Pad modes of PchGpioGetMode.
inline constexpr uint8_t kPadModeBothEnabled = 0;
inline constexpr uint8_t kPadModeInput = 1;
inline constexpr uint8_t kPadModeBothDisabled = 3;
inline constexpr uint8_t kPadModeOutputLow = 0x10;
inline constexpr uint8_t kPadModeOutputHigh = 0x11;

// Results.
inline constexpr uint32_t kGpioSuccess = 0;
inline constexpr uint32_t kGpioInvalidPad = 0x80000002;  // also: the page cannot be mapped

// The group's row, or null for a group outside the table.
const contracts::pch::PadGroup* PchGpioGroup(uint32_t group);

// The physical address of the pad's DW0, or 0 when the pad has none (traced either way).
uint32_t PchGpioPadToMmioAddress(uint32_t pad);

uint32_t PchGpioSetInput(uint32_t pad);
uint32_t PchGpioSetOutput(uint32_t pad, uint8_t level);  // level non-zero: high
// *level: 1 when the input level bit is set, else 0; untouched on failure.
uint32_t PchGpioGetInput(uint32_t pad, uint8_t* level);
// *mode: one of PAD_MODE_*; untouched on failure.
uint32_t PchGpioGetMode(uint32_t pad, uint8_t* mode);

}  // namespace hwitems
