#pragma once
// Where the board's ACPI tables and the firmware's shared buffers live. The three buffer
// addresses are also compiled into the DSDT (dsdt.asl); the two must agree.
#include <cstddef>
#include <cstdint>

namespace board::acpi {

// The BIOS legacy area the RSDP is searched in.
inline constexpr uint64_t kLegacyAreaBase = 0xE0000;
inline constexpr uint64_t kLegacyAreaSize = 0x20000;

// ACPI tables (reclaim memory).
inline constexpr uint64_t kTablesBase = 0x7AF00000;
inline constexpr uint64_t kTablesSize = 0x10000;

// Firmware-reserved memory with the mailbox buffer and the hand-off records.
inline constexpr uint64_t kReservedBase = 0x7AE50000;
inline constexpr uint64_t kReservedSize = 0x20000;
inline constexpr uint32_t kMailboxAddress = 0x7AE51000;  // RAMB
inline constexpr uint32_t kMailboxSize = 0x10000;
inline constexpr uint32_t kFlashHandoffAddress = 0x7AE61000;     // NQFL
inline constexpr uint32_t kVariableHandoffAddress = 0x7AE62000;  // NQVM

// I/O ports named by the FACP.
inline constexpr uint16_t kSmiCommandPort = 0xB2;
inline constexpr uint16_t kPm1aEventBlock = 0x1800;
inline constexpr uint16_t kPm1aControlBlock = 0x1804;
inline constexpr uint16_t kPmTimerBlock = 0x1808;

// The DSDT compiled from dsdt.asl at build time.
extern const uint8_t kDsdtAml[];
extern const size_t kDsdtAmlSize;

}  // namespace board::acpi
