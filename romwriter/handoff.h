#pragma once
// The hand-off records the firmware publishes in the DSDT (NQFL for the flash and secure-flash
// services, NQVM for the variable service): named 32-bit constants holding the physical
// address of a record of buffer addresses.
#include <cstdint>

#include "contracts/flash_smi.h"
#include "contracts/variable_smi.h"

namespace romwriter {

inline constexpr uint32_t kFlashHandoffSize = contracts::flash_smi::kHandoffSize;
inline constexpr uint32_t kVariableHandoffSize = contracts::variable_smi::kHandoffSize;

// Copies the record named `name` (four characters) into out (size bytes). False when the
// name or its record cannot be found or mapped; the firmware then offers no buffers.
bool FindHandoffRecord(const char* name, uint8_t* out, uint32_t size);

// The position of the AML name `name` with a full 32-bit value inside `length` bytes, or
// 0xFFFFFFFF. A match is the name operator 0x08, the four characters and a prefix byte,
// with the value at +6 lying inside the table.
uint32_t FindAmlNamedDword(const uint8_t* table, uint32_t length, const char* name);

}  // namespace romwriter
