#pragma once
// The built-in profile of the machine core: memory map, processor defaults and the PCI
// functions of the processor (host bridge, integrated graphics).
#include <cstdint>

namespace board {

class Board;

void ApplyDefaultProfile(Board& board);

// The processor of the profile: a hybrid part with performance cores (two threads each) and
// efficient cores (one thread each).
namespace profile {
inline constexpr unsigned kPerformanceCores = 8;
inline constexpr unsigned kEfficientCores = 8;
inline constexpr unsigned kLogicalProcessors = 2 * kPerformanceCores + kEfficientCores;
inline constexpr uint8_t kMaxNonTurboRatio = 36;

// Host bridge 0:0.0 registers that tell whether integrated graphics is on.
inline constexpr uint16_t kGraphicsControlReg = 0x50;  // bit 1 set: graphics disabled
inline constexpr uint16_t kDeviceEnableReg = 0x54;     // bit 4 set: device 2 enabled
inline constexpr uint32_t kGraphicsControlDefault = 0x000001C0;
inline constexpr uint32_t kDeviceEnableDefault = 0x00000019;
inline constexpr uint16_t kVendorId = 0x8086;
}  // namespace profile

}  // namespace board
