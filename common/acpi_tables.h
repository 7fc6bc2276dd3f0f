#pragma once
// Discovery of the platform's ACPI tables: the FACP fields the drivers use and the firmware
// mailbox address that the DSDT publishes under the name "RAMB". Every result is cached for
// the life of the process; a failure caches nothing, so the next call starts over.
#include <cstdint>

// Table signatures compared as 32-bit numbers (the four characters in memory order).
inline constexpr uint32_t kAcpiSignatureFacp = 0x50434146;  // "FACP"
inline constexpr uint32_t kAcpiSignatureDsdt = 0x54445344;  // "DSDT"
// Provider id of GetSystemFirmwareTable for ACPI tables: the characters "ACPI", most
// significant first.
inline constexpr uint32_t kAcpiFirmwareTableProvider = 0x41435049;

inline constexpr uint32_t kAcpiFacpCopySize = 4096;
inline constexpr uint32_t kAcpiNotFound = 0xFFFFFFFF;

// Offsets in the FACP.
inline constexpr uint32_t kAcpiFacpFirmwareCtrl = 36;
inline constexpr uint32_t kAcpiFacpDsdt = 40;
inline constexpr uint32_t kAcpiFacpSmiCmd = 48;
inline constexpr uint32_t kAcpiFacpPM1AEvtBlk = 56;

// Physical address of the table with the signature found through the RSDP in the legacy
// area and the 32-bit RSDT, or 0. "FACP" is also found under another signature when the
// table's DSDT pointer leads to a "DSDT".
uint32_t LocateAcpiTable(uint32_t signature);

// Copies the table into buffer (through GetSystemFirmwareTable when the system has it, else
// from physical memory). 1 when copied, else 0.
uint32_t FindAcpiTable(uint32_t signature, void* buffer, uint32_t bufferSize);

// The process-wide 4096-byte FACP copy that GetPm1aEventPort and the lock code fill.
uint8_t* AcpiFacpCopy();

// The PM1a event block port, or 0 while the FACP cannot be read.
uint16_t GetPm1aEventPort();

// Physical address of the firmware mailbox buffer, or ACPI_NOT_FOUND. Also caches the
// software-SMI command port.
uint32_t GetMailboxAddress();

// The software-SMI command port cached by GetMailboxAddress (0 until then, or when the FACP
// names none).
uint32_t AcpiSmiCommandPort();

// Drops every cached result, as a fresh process starts (for hosts that load the code again in
// one process, such as the tests).
void ForgetAcpiTables();

// Offset of the first occurrence of pattern (zero-terminated 16-bit characters, each matched
// against one byte by its low 8 bits) in bytes, or ACPI_NOT_FOUND.
uint32_t FindPattern(const uint8_t* bytes, uint32_t length, const char16_t* pattern);
