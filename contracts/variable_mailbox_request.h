#pragma once
// VARIABLE_MAILBOX_REQUEST: the record the item provider writes at the start of the firmware
// mailbox buffer ("RAMB" in the DSDT) before it raises software SMI 0x90 on the FACP's SMI
// command port. 272 bytes, little-endian. The firmware's handler reads or writes `size` bytes
// at `offset` of the named variable and answers a read in the value field.
#include <cstdint>

inline constexpr uint32_t VARIABLE_MAILBOX_REQUEST_SIZE = 272;
inline constexpr uint32_t MAILBOX_REQUEST_OFFSET = 0;      // u32: field offset in the data
inline constexpr uint32_t MAILBOX_REQUEST_SIZE_FIELD = 4;  // u32: field size, 1 to 4
inline constexpr uint32_t MAILBOX_REQUEST_VALUE = 8;       // u32: value to write, or the answer
inline constexpr uint32_t MAILBOX_REQUEST_COMMAND = 12;    // u32: MAILBOX_COMMAND_*
inline constexpr uint32_t MAILBOX_REQUEST_GUID = 16;       // 16 bytes, standard GUID layout
inline constexpr uint32_t MAILBOX_REQUEST_NAME = 32;       // UTF-16, zero-filled to the end
inline constexpr uint32_t MAILBOX_NAME_BYTES = VARIABLE_MAILBOX_REQUEST_SIZE - MAILBOX_REQUEST_NAME;
inline constexpr uint32_t MAILBOX_NAME_MAX_CHARS = MAILBOX_NAME_BYTES / 2 - 1;  // keeps a zero

static_assert(MAILBOX_REQUEST_NAME + MAILBOX_NAME_BYTES == VARIABLE_MAILBOX_REQUEST_SIZE);
static_assert(MAILBOX_NAME_MAX_CHARS == 119);

inline constexpr uint32_t MAILBOX_COMMAND_GET = 0x80000006;
inline constexpr uint32_t MAILBOX_COMMAND_SET = 0x80000007;
inline constexpr uint8_t MAILBOX_SMI_VALUE = 0x90;
// The provider maps this much of the buffer; only the record's bytes are used.
inline constexpr uint32_t MAILBOX_MAP_SIZE = 0x10000;
