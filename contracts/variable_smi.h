#pragma once
// The firmware's variable service as the update plug-in and the firmware both see it: software
// SMI 0xEF on port 0xB2 with the command buffer's address in register value 4, and the
// hand-off record the DSDT publishes as NQVM. All fields little-endian.
#include <cstdint>

namespace contracts::variable_smi {

inline constexpr uint8_t kSmi = 0xEF;
inline constexpr uint32_t kCommandGet = 1;
inline constexpr uint32_t kCommandSet = 3;

// Command buffer. In: (command << 8) | kSmi at kCommandWord; out: the status byte in bits 8-15.
inline constexpr uint32_t kCommandWord = 0;     // u32
inline constexpr uint32_t kCommandRequest = 4;  // u32: physical address of the request buffer
inline constexpr uint32_t kCommandError = 24;   // u32: bit 0 set by the firmware on an error
inline constexpr uint32_t kCommandClearSize = 48;  // bytes the caller zeroes before a command
inline constexpr uint32_t kCommandBufferSize = 128;
static_assert(kCommandError + 4 <= kCommandClearSize);

// Request buffer.
inline constexpr uint32_t kRequestGuid = 0;         // 16 bytes, in memory order
inline constexpr uint32_t kRequestName = 16;        // u32: physical address of the name buffer
inline constexpr uint32_t kRequestAttributes = 20;  // u32
inline constexpr uint32_t kRequestSize = 24;        // u32: data size, in and out
inline constexpr uint32_t kRequestData = 28;        // u32: physical address of the data buffer
inline constexpr uint32_t kRequestBufferSize = 128;
static_assert(kRequestData + 4 <= kRequestBufferSize);

inline constexpr uint32_t kNameBufferSize = 512;  // UTF-16 with its terminating zero
inline constexpr uint32_t kNameUnits = kNameBufferSize / 2;
inline constexpr uint32_t kDataBufferSize = 0x20000;

// Status bytes the firmware answers with, and the UEFI error number each stands for.
inline constexpr uint8_t kStatusInvalidParameter = 0x82;  // 2
inline constexpr uint8_t kStatusBufferTooSmall = 0x85;    // 5
inline constexpr uint8_t kStatusUnsupported = 0x86;       // 3
inline constexpr uint8_t kStatusDeviceError = 0x87;       // 7
inline constexpr uint8_t kStatusNotFound = 0x8E;          // 14

// NQVM hand-off record: physical addresses of the four buffers.
inline constexpr uint32_t kHandoffCommandBuffer = 8;
inline constexpr uint32_t kHandoffRequestBuffer = 12;
inline constexpr uint32_t kHandoffNameBuffer = 16;
inline constexpr uint32_t kHandoffDataBuffer = 20;
inline constexpr uint32_t kHandoffSize = 24;
static_assert(kHandoffDataBuffer + 4 == kHandoffSize);

}  // namespace contracts::variable_smi
