#pragma once
// The firmware's flash and secure-flash services as the update plug-in and the firmware both
// see them: software SMIs on port 0xB2, the records in memory they share, and the hand-off
// record the DSDT publishes as NQFL. All fields little-endian, records packed.
#include <cstdint>

namespace contracts::flash_smi {

inline constexpr uint16_t kSmiPort = 0xB2;

// Flash sub-functions; the request record's address goes in register value 1.
inline constexpr uint8_t kBegin = 0x20;
inline constexpr uint8_t kRead = 0x21;  // also ClearNV: "ClearNV" in the data buffer, length 0
inline constexpr uint8_t kErase = 0x22;
inline constexpr uint8_t kWrite = 0x23;
inline constexpr uint8_t kEnd = 0x24;
inline constexpr char kClearNvText[] = "ClearNV";  // with its zero: 8 bytes

// Secure-flash sub-functions; the buffer's address goes in register values 1 (low) and 2.
inline constexpr uint8_t kUpload = 0x1D;
inline constexpr uint8_t kPolicy = 0x1E;
inline constexpr uint8_t kVerify = 0x1F;

// The flash as the processor reads it.
inline constexpr uint32_t kFlashWindowBase = 0xFF000000;
inline constexpr uint32_t kFlashSize = 0x01000000;

inline constexpr uint32_t kDataBufferSize = 0x20000;

// Flash request record.
inline constexpr uint32_t kRequestBuffer = 0;  // u32: physical address of the data buffer
inline constexpr uint32_t kRequestFlags = 4;   // u32: kRecordBlockWrite, otherwise 0
inline constexpr uint32_t kRequestOffset = 8;  // u32: flash offset
inline constexpr uint32_t kRequestLength = 12; // u32: bytes
inline constexpr uint32_t kRequestStatus = 16; // u8: set by the firmware, 0 = done
inline constexpr uint32_t kRequestRecordSize = 17;
static_assert(kRequestStatus + 1 == kRequestRecordSize);
inline constexpr uint32_t kRecordBlockWrite = 0x80000000;

// Function block, mirrored to the host's SEG32 entry.
inline constexpr uint32_t kBlockBuffer = 0;    // u32: data buffer (begin and end)
inline constexpr uint32_t kBlockOffset = 4;    // u32
inline constexpr uint32_t kBlockLength = 8;    // u32
inline constexpr uint32_t kBlockChecksum = 12; // u32: write: NOT of the sum of the data's words
inline constexpr uint32_t kBlockFunction = 16; // u8: sub-function
inline constexpr uint32_t kFunctionBlockSize = 17;
static_assert(kBlockFunction + 1 == kFunctionBlockSize);

// NQFL hand-off record: physical addresses of the buffers the firmware offers.
inline constexpr uint32_t kHandoffDataBuffer = 8;       // kDataBufferSize bytes
inline constexpr uint32_t kHandoffRequestRecord = 12;   // kRequestRecordSize bytes
inline constexpr uint32_t kHandoffPolicyBuffer = 16;    // kPolicyBufferSize bytes
inline constexpr uint32_t kHandoffUploadBuffer = 20;    // kUploadBufferSize bytes
inline constexpr uint32_t kHandoffTransferBuffer = 24;  // kTransferBufferSize bytes
inline constexpr uint32_t kHandoffVerifyBuffer = 28;    // kVerifyBufferSize bytes
inline constexpr uint32_t kHandoffSize = 32;
static_assert(kHandoffVerifyBuffer + 4 == kHandoffSize);

inline constexpr uint32_t kPolicyBufferSize = 512;
inline constexpr uint32_t kUploadBufferSize = 256;
inline constexpr uint32_t kTransferBufferSize = 0x10000;
inline constexpr uint32_t kVerifyBufferSize = 256;

// Policy answer: secure flash is offered when both bytes are non-zero.
inline constexpr uint32_t kPolicySupported = 0;
inline constexpr uint32_t kPolicySignatureRequired = 1;

// Upload record, at the start of the upload buffer.
inline constexpr uint32_t kUploadTransfer = 0;  // u64: physical address of the transfer buffer
inline constexpr uint32_t kUploadOffset = 8;    // u32: chunk offset in the capsule
inline constexpr uint32_t kUploadLength = 12;   // u32: at most kTransferBufferSize
inline constexpr uint32_t kUploadStatus = 16;   // u8: 1 when sent, 0 once accepted
inline constexpr uint32_t kUploadRecordSize = 17;
static_assert(kUploadStatus + 1 == kUploadRecordSize);

// Verify record, at the start of the verify buffer; zeroed before use.
inline constexpr uint32_t kVerifyMode = 0;       // u8: 4 or 2
inline constexpr uint32_t kVerifyConstant = 1;   // u32: kVerifyConstantValue
inline constexpr uint32_t kVerifySize = 21;      // u32: capsule size
inline constexpr uint32_t kVerifyStatus = 29;    // u8: 0 = verified
inline constexpr uint32_t kVerifyRecordSize = 34;
inline constexpr uint32_t kVerifyConstantValue = 7;
static_assert(kVerifyStatus + 5 == kVerifyRecordSize);

}  // namespace contracts::flash_smi
