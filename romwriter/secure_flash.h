#pragma once
// The firmware's secure-flash service (software SMIs 0x1D-0x1F): the policy question, the
// chunked upload of a signed capsule and its verification. Its four buffers are set up on the
// first open of a flash context and kept for the life of the process.
#include <cstdint>

namespace romwriter {

enum SecureFlashSmi : uint8_t {
    kSmiUpload = 0x1D,
    kSmiPolicy = 0x1E,
    kSmiVerify = 0x1F,
};

inline constexpr uint32_t kPolicyBufferSize = 512;
inline constexpr uint32_t kUploadBufferSize = 256;
inline constexpr uint32_t kTransferBufferSize = 0x10000;
inline constexpr uint32_t kVerifyBufferSize = 256;

// handoff: the NQFL record, or null to allocate the buffers here. False when any buffer
// cannot be had (the next open tries again).
bool PrepareSecureFlashBuffers(const uint8_t* handoff);

// Asked once per process; the answer (also a no for lack of buffers) is kept.
bool SecureFlashOffered();
bool UploadCapsule(const uint8_t* capsule, uint32_t size);
bool VerifyCapsule(uint8_t mode, uint32_t size);

}  // namespace romwriter
