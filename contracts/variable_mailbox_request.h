#pragma once
// VARIABLE_MAILBOX_REQUEST: the record the item provider writes at the start of the firmware
// mailbox buffer ("RAMB" in the DSDT) before it raises software SMI 0x90 on the FACP's SMI
// command port. 272 bytes, little-endian. The firmware's handler reads or writes `size` bytes
// at `offset` of the named variable and answers a read in the value field.
#include <cstdint>

inline constexpr uint32_t kVariableMailboxRequestSize = 272;
inline constexpr uint32_t kMailboxRequestOffset = 0;      // u32: field offset in the data
inline constexpr uint32_t kMailboxRequestSizeField = 4;  // u32: field size, 1 to 4
inline constexpr uint32_t kMailboxRequestValue = 8;       // u32: value to write, or the answer
inline constexpr uint32_t kMailboxRequestCommand = 12;    // u32: MAILBOX_COMMAND_*
inline constexpr uint32_t kMailboxRequestGuid = 16;       // 16 bytes, standard GUID layout
inline constexpr uint32_t kMailboxRequestName = 32;       // UTF-16, zero-filled to the end
inline constexpr uint32_t kMailboxNameBytes = kVariableMailboxRequestSize - kMailboxRequestName;
inline constexpr uint32_t kMailboxNameMaxChars = kMailboxNameBytes / 2 - 1;  // keeps a zero

static_assert(kMailboxRequestName + kMailboxNameBytes == kVariableMailboxRequestSize);
static_assert(kMailboxNameMaxChars == 119);

inline constexpr uint32_t kMailboxCommandGet = 0x80000006;
inline constexpr uint32_t kMailboxCommandSet = 0x80000007;
inline constexpr uint8_t kMailboxSmiValue = 0x90;
// The provider maps this much of the buffer; only the record's bytes are used.
inline constexpr uint32_t kMailboxMapSize = 0x10000;
