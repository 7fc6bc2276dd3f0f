#pragma once
// The chipset's GPIO communities in its private configuration space at 0xE0000000
// (contracts/pch_gpio_communities.h): community port ID p has the 64 KiB window
// 0xE0000000 | p << 16, and pad n of a group has its first configuration register (DW0) at the
// group's pad-configuration base + 16 * n. In DW0, bit 0 is the output level, bit 1 the input
// level, bit 8 output buffer disabled and bit 9 input buffer disabled.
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
#include "board/machine/zeroed_bytes.h"
#include "contracts/pch_gpio_communities.h"

namespace board {

namespace pch {

using namespace contracts::pch;

inline constexpr uint8_t kFirstPid = 0x69;
inline constexpr uint8_t kLastPid = 0x6E;
inline constexpr uint32_t kCommunitySize = 0x10000;
inline constexpr uint32_t kPadResetValue = kTxDisable;  // an input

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
    // The shadow takes the pads' registers as they are (the chip's own change, not a driver's).
    void ShadowPads();
    uint32_t Read32(size_t offset) const;
    void Write32(size_t offset, uint32_t value);

    PhysicalMemory& memory_;
    AccessLog& log_;
    // Only the pads' registers are ever set in the window: the rest stays untouched zeros.
    ZeroedBytes bytes_;
    ZeroedBytes shadow_;             // bytes as last settled, to see what a driver wrote
    std::vector<uint8_t> external_;  // outside level per pad, in table order
};

}  // namespace board
