#pragma once
// The chipset's GPIO communities in its private configuration space, as the item provider
// drives the pads and the board's chipset serves them. Community port ID p has the window
// kPcrBase | p << 16; pad n of a group has its first configuration register (DW0) at the
// group's pad-configuration base + 16 * n in its community's window. A pad identifier carries
// the group (index into kPadGroups) in bits 23:16 and the pad in bits 7:0. Header-only: the
// provider includes it.
#include <array>
#include <cstdint>

namespace contracts::pch {

inline constexpr uint32_t kPcrBase = 0xE0000000;
inline constexpr uint32_t kPadStride = 16;

// DW0 bits.
inline constexpr uint32_t kTxState = 0x001;    // output level
inline constexpr uint32_t kRxState = 0x002;    // input level
inline constexpr uint32_t kTxDisable = 0x100;  // output buffer disabled
inline constexpr uint32_t kRxDisable = 0x200;  // input buffer disabled

struct PadGroup {
    uint8_t pid;
    uint16_t padConfigBase;
    uint8_t padCount;
};

inline constexpr std::array<PadGroup, 20> kPadGroups = {{
    {0x6E, 0x0700, 25}, {0x6E, 0x0890, 23}, {0x6E, 0x0A00, 12}, {0x6E, 0x0AC0, 27},
    {0x6E, 0x0C70, 8},  {0x6D, 0x0700, 24}, {0x6D, 0x0880, 8},  {0x6D, 0x0900, 24},
    {0x6C, 0x0700, 17}, {0x6B, 0x0700, 9},  {0x6B, 0x0790, 16}, {0x6B, 0x0890, 24},
    {0x6B, 0x0A10, 84}, {0x6A, 0x0700, 8},  {0x6A, 0x0780, 23}, {0x6A, 0x08F0, 15},
    {0x6A, 0x09E0, 24}, {0x69, 0x0700, 25}, {0x69, 0x0890, 9},  {0x69, 0x0920, 14},
}};

constexpr uint32_t PadGroupOf(uint32_t padId) { return padId >> 16 & 0xFF; }
constexpr uint32_t PadIndexOf(uint32_t padId) { return padId & 0xFF; }

}  // namespace contracts::pch
