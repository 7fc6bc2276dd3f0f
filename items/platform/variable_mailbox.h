#pragma once
// The firmware variable mailbox: a request record written into the buffer the firmware
// publishes as "RAMB", then software SMI 0x90 on the FACP's SMI command port. The firmware
// reads or writes one field of the named variable before the port write returns.
#include <cstdint>

#include "contracts/variable_mailbox_request.h"

namespace hwitems {

// A vendor GUID in the standard layout (32-bit, 16-bit, 16-bit, then 8 bytes).
struct VariableGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// Results in the UEFI manner.
inline constexpr uint32_t kMailboxSuccess = 0;
inline constexpr uint32_t kMailboxNotFound = 0x80000002;  // no mailbox, or mapping failed
inline constexpr uint32_t kMailboxNoSmi = 0x80000007;     // the FACP names no SMI port

// Read size bytes at offset of the variable; *value gets the firmware's answer (0 when the
// mailbox could not carry the request). The result says whether it could.
uint32_t ReadFirmwareVariable(const char16_t* name, const VariableGuid& guid, uint32_t offset,
                              uint32_t size, uint32_t* value);
// Write the low size bytes of value at offset of the variable.
uint32_t WriteFirmwareVariable(const char16_t* name, const VariableGuid& guid, uint32_t offset,
                               uint32_t size, uint32_t value);

// The plain forms: a read that cannot be carried yields 0, a write that cannot is dropped.
uint32_t GetFirmwareVariable(const char16_t* name, VariableGuid guid, uint32_t offset,
                             uint32_t size);
void SetFirmwareVariable(const char16_t* name, VariableGuid guid, uint32_t offset, uint32_t size,
                         uint32_t value);

}  // namespace hwitems
