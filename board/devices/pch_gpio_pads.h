#pragma once
// The chipset's GPIO communities in its private configuration space at 0xE0000000: community
// port ID p has the 64 KiB window 0xE0000000 | p << 16, and pad n of a group has its first
// configuration register (DW0) at the group's pad-configuration base + 16 * n. In DW0, bit 0
// is the output level, bit 1 the input level, bit 8 output buffer disabled and bit 9 input
// buffer disabled.
//
// The input level is the chip's to say: writes to it are undone when a mapping is released,
// and it shows the driven level of an output, the outside level a test sets on an input, and 0
// with the input buffer disabled. Every byte a driver changed is recorded in the machine's
// access log (MemWrite) when its mapping is released. Pad registers and outside levels persist
// in the board state directory.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/machine/access_log.h"
#include "board/machine/physical_memory.h"

namespace board {

namespace pch {

inline constexpr uint64_t kPcrBase = 0xE0000000;
inline constexpr uint8_t kFirstPid = 0x69;
inline constexpr uint8_t kLastPid = 0x6E;
inline constexpr uint32_t kCommunitySize = 0x10000;
inline constexpr uint32_t kPadStride = 16;

inline constexpr uint32_t kTxState = 0x001;
inline constexpr uint32_t kRxState = 0x002;
inline constexpr uint32_t kTxDisable = 0x100;
inline constexpr uint32_t kRxDisable = 0x200;
inline constexpr uint32_t kPadResetValue = kTxDisable;  // an input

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

// A pad as the items name it: group in bits 23:16, pad in bits 7:0.
struct Pad {
    uint8_t group;
    uint8_t index;
    static Pad FromId(uint32_t id) { return {uint8_t(id >> 16), uint8_t(id)}; }
};

}  // namespace pch

class PchGpioPads : public MemoryWindow {
  public:
    PchGpioPads(PhysicalMemory& memory, AccessLog& log);
    ~PchGpioPads() override;
    PchGpioPads(const PchGpioPads&) = delete;
    PchGpioPads& operator=(const PchGpioPads&) = delete;

    // Physical address of a pad's DW0, or nullopt for a pad the chip does not have.
    static std::optional<uint64_t> Dw0Address(pch::Pad pad);

    // Board-side access. False / 0 for a pad the chip does not have.
    uint32_t Dw0(pch::Pad pad) const;
    bool SetDw0(pch::Pad pad, uint32_t value);
    bool SetExternalLevel(pch::Pad pad, bool high);
    bool ExternalLevel(pch::Pad pad) const;

    std::vector<uint8_t> Save() const;
    std::string Load(const std::vector<uint8_t>& blob);

    void OnMap(uint64_t offset, uint64_t length) override;
    void OnUnmap(uint64_t offset, uint64_t length) override;

  private:
    std::optional<size_t> Offset(pch::Pad pad) const;
    size_t PadSerial(pch::Pad pad) const;  // index into external_
    void SettleInputLevels();
    uint32_t Read32(size_t offset) const;
    void Write32(size_t offset, uint32_t value);

    PhysicalMemory& memory_;
    AccessLog& log_;
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> shadow_;    // bytes as last settled, to see what a driver wrote
    std::vector<uint8_t> external_;  // outside level per pad, in table order
};

}  // namespace board
