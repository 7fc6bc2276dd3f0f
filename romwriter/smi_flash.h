#pragma once
// The flash context and the firmware's flash service (software SMIs 0x20-0x24 on port 0xB2):
// the 16 MiB read window onto the flash, the data buffer and the request record, the
// function block mirrored to the SEG32 path.
#include <cstdint>

namespace romwriter {

inline constexpr uint32_t kFlashSize = 0x01000000;
inline constexpr uint32_t kFlashWindowBase = 0xFF000000;
inline constexpr uint32_t kDataBufferSize = 0x20000;
inline constexpr uint32_t kRequestRecordSize = 17;
inline constexpr uint32_t kFunctionBlockSize = 17;

enum FlashSubFunction : uint8_t {
    kSmiBegin = 0x20,
    kSmiRead = 0x21,
    kSmiErase = 0x22,
    kSmiWrite = 0x23,
    kSmiEnd = 0x24,
};

// Opens the context: 0 or kResourceFailure ("Driver shell error." is left in the message).
uint32_t OpenFlashContext();
void CloseFlashContext();
bool FlashContextOpen();

// The flash as the processor reads it; valid while the context is open.
const uint8_t* FlashWindow();
uint8_t* DataBuffer();

// The firmware's NQFL record copied on the first open, or null when there was none.
const uint8_t* FlashHandoff();

void FlashBegin();
void FlashRead(uint32_t offset, uint32_t length);  // result in DataBuffer()
void FlashErase(uint32_t offset, uint32_t length);
void FlashWrite(uint32_t offset, uint32_t length, const uint8_t* data);
void FlashEnd();
void SendClearNv();
void SetRequestFlags(uint32_t flags);
// Offers the current function block to the host's SEG32 entry (when one was given).
void Seg32Call();

// Bitwise NOT of the wrapping sum of the data's little-endian 32-bit words (length / 4).
uint32_t FunctionBlockChecksum(const uint8_t* data, uint32_t length);

}  // namespace romwriter
