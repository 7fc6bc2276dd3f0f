#pragma once
// The flash context and the firmware's flash service (software SMIs 0x20-0x24 on port 0xB2):
// the 16 MiB read window onto the flash, the data buffer and the request record, the
// function block mirrored to the SEG32 path.
#include <cstdint>

#include "contracts/flash_smi.h"

namespace romwriter {

using contracts::flash_smi::kDataBufferSize;
using contracts::flash_smi::kFlashSize;
using contracts::flash_smi::kFlashWindowBase;
using contracts::flash_smi::kFunctionBlockSize;
using contracts::flash_smi::kRequestRecordSize;

enum FlashSubFunction : uint8_t {
    kSmiBegin = contracts::flash_smi::kBegin,
    kSmiRead = contracts::flash_smi::kRead,
    kSmiErase = contracts::flash_smi::kErase,
    kSmiWrite = contracts::flash_smi::kWrite,
    kSmiEnd = contracts::flash_smi::kEnd,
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
