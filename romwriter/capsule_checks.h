#pragma once
// The checks that come before any flash write: the running firmware's identity (its
// information block in the flash), the firmware-volume pre-check of a partial update, the
// capsule header and size, the secure-flash hand-over and verification, the write decision,
// and the management-engine version check.
#include <cstdint>

namespace romwriter {

inline constexpr uint32_t kInfoBlockSize = 157;
inline constexpr uint32_t kCapsuleHeaderSize = 0x1000;
inline constexpr uint32_t kCapsuleSize = 0x1001000;

// 0 with the block in out, kResourceFailure when the window cannot be mapped, or
// kNoInformationBlock.
uint32_t FindInformationBlock(uint8_t* out);
uint32_t CheckProjectCode(const uint8_t* info);
uint32_t CheckIdentity(const uint8_t* info);
// Maps the window for itself; 0 or kFvPreCheckFailed.
uint32_t FirmwareVolumePreCheck();

// Runs inside an open flash context. On 0, *image is the firmware image in the capsule.
uint32_t CheckCapsule(uint8_t* capsule, uint8_t** image);
// After the capsule checks: whether the plug-in writes (or, validating, counts) the flash.
bool PluginWritesFlash();

// Pre-check type 1: *advice = 1 when the BitLocker advice applies. 0, an open error, or
// kNoInformationBlock when the flash holds no manifest.
uint32_t ManagementEngineCheck(uint32_t* advice);

}  // namespace romwriter
