#pragma once
// Where things are in the board's physical address space.
#include <cstdint>

namespace board::layout {

inline constexpr uint64_t kLowMemoryBase = 0x0;
inline constexpr uint64_t kLowMemorySize = 0xA0000;
// Legacy BIOS area: the RSDP lives here.
inline constexpr uint64_t kLegacyBase = 0xE0000;
inline constexpr uint64_t kLegacySize = 0x20000;
// Memory the firmware reserves for its ACPI tables and its mailbox and hand-off buffers.
inline constexpr uint64_t kFirmwareReservedBase = 0x7AC00000;
inline constexpr uint64_t kFirmwareReservedSize = 0x400000;
// Where AllocatePhysMemory finds contiguous memory below 4 GiB.
inline constexpr uint64_t kAllocationPoolBase = 0x10000000;
inline constexpr uint64_t kAllocationPoolSize = 0x800000;
// Memory-mapped PCI Express configuration space.
inline constexpr uint64_t kPcieConfigBase = 0xC0000000;
inline constexpr unsigned kPcieBusCount = 1;
// The processor's memory-controller register space.
inline constexpr uint64_t kMchBarBase = 0xFEDC0000;
inline constexpr uint64_t kMchBarSize = 0x8000;

}  // namespace board::layout
