#pragma once
// The firmware's secure-flash service (software SMIs 0x1D-0x1F): the policy question, the
// chunked upload of a signed capsule and its verification. Its four buffers are set up on the
// first open of a flash context and kept for the life of the process.
#include <cstdint>

#include "contracts/flash_smi.h"

namespace romwriter {

enum SecureFlashSmi : uint8_t {
    kSmiUpload = contracts::flash_smi::kUpload,
    kSmiPolicy = contracts::flash_smi::kPolicy,
    kSmiVerify = contracts::flash_smi::kVerify,
};

using contracts::flash_smi::kPolicyBufferSize;
using contracts::flash_smi::kTransferBufferSize;
using contracts::flash_smi::kUploadBufferSize;
using contracts::flash_smi::kVerifyBufferSize;

// handoff: the NQFL record, or null to allocate the buffers here. False when any buffer
// cannot be had (the next open tries again).
bool PrepareSecureFlashBuffers(const uint8_t* handoff);

// Asked once per process; the answer (also a no for lack of buffers) is kept.
bool SecureFlashOffered();
bool UploadCapsule(const uint8_t* capsule, uint32_t size);
bool VerifyCapsule(uint8_t mode, uint32_t size);

}  // namespace romwriter
