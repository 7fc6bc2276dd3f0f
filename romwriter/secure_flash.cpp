/*
 * Talks to the firmware's secure-flash service through four shared buffers.
 * PrepareSecureFlashBuffers must succeed before the policy question is first asked, because
 * SecureFlashOffered remembers its first answer. UploadCapsule and VerifyCapsule both begin with
 * that question and do nothing when the service is not offered. Each request is a record in shared
 * memory, an SMI with the record's physical address, and an answer read from the same record.
 */
#include "romwriter/secure_flash.h"

#include "romwriter/byte_io.h"
#include "romwriter/phys_buffer.h"

namespace romwriter {

namespace fs = contracts::flash_smi;

namespace {

struct SecureFlashState {
    bool ready;
    bool asked;
    bool offered;
    PhysBuffer policy;
    PhysBuffer upload;
    PhysBuffer transfer;
    PhysBuffer verify;
};
SecureFlashState g_secure = {};

constexpr uint32_t kPolicyAnswerSize = 259;

}  // namespace

bool PrepareSecureFlashBuffers(const uint8_t* handoff) {
    if (g_secure.ready) return true;
    // Without a hand-off record each address is 0, which makes Acquire allocate the buffer.
    auto address = [handoff](uint32_t field) { return handoff ? Read32(handoff + field) : 0; };
    const bool ok =
        g_secure.policy.Acquire(address(fs::kHandoffPolicyBuffer), kPolicyBufferSize) &&
        g_secure.upload.Acquire(address(fs::kHandoffUploadBuffer), kUploadBufferSize) &&
        g_secure.transfer.Acquire(address(fs::kHandoffTransferBuffer), kTransferBufferSize) &&
        g_secure.verify.Acquire(address(fs::kHandoffVerifyBuffer), kVerifyBufferSize);
    // The chain stops at the first failure; Release does nothing to buffers that were never
    // acquired, so all four can be released here.
    if (!ok) {
        g_secure.policy.Release();
        g_secure.upload.Release();
        g_secure.transfer.Release();
        g_secure.verify.Release();
        return false;
    }
    g_secure.ready = true;
    return true;
}

bool SecureFlashOffered() {
    if (g_secure.asked) return g_secure.offered;
    g_secure.asked = true;
    if (!g_secure.ready) return g_secure.offered = false;
    uint8_t* policy = g_secure.policy.GetBytes();
    // Cleared first, so that an SMI which writes no answer reads as not offered.
    FillBytes(policy, 0, kPolicyAnswerSize);
    RaiseSmiWithAddress(kSmiPolicy, g_secure.policy.physical);
    g_secure.offered =
        policy[fs::kPolicySupported] != 0 && policy[fs::kPolicySignatureRequired] != 0;
    return g_secure.offered;
}

bool UploadCapsule(const uint8_t* capsule, uint32_t size) {
    if (!SecureFlashOffered() || size == 0) return false;
    uint8_t* record = g_secure.upload.GetBytes();
    for (uint32_t k = 0; k < size; k += kTransferBufferSize) {
        // A capsule of two and a half transfer buffers goes up in three pieces, the last one half
        // full.
        const uint32_t chunk = size - k < kTransferBufferSize ? size - k : kTransferBufferSize;
        Write32(record + fs::kUploadOffset, k);
        Write32(record + fs::kUploadLength, chunk);
        // Preset to a failure value; the firmware has to write 0 for the piece to count as
        // accepted.
        record[fs::kUploadStatus] = 1;
        CopyBytes(g_secure.transfer.GetBytes(), capsule + k, chunk);
        Write64(record + fs::kUploadTransfer, g_secure.transfer.physical);
        RaiseSmiWithAddress(kSmiUpload, g_secure.upload.physical);
        if (record[fs::kUploadStatus] != 0) return false;
    }
    return true;
}

bool VerifyCapsule(uint8_t mode, uint32_t size) {
    if (!SecureFlashOffered() || size == 0) return false;
    uint8_t* record = g_secure.verify.GetBytes();
    FillBytes(record, 0, fs::kVerifyRecordSize);
    record[fs::kVerifyMode] = mode;
    Write32(record + fs::kVerifyConstant, fs::kVerifyConstantValue);
    Write32(record + fs::kVerifySize, size);
    RaiseSmiWithAddress(kSmiVerify, g_secure.verify.physical);
    return record[fs::kVerifyStatus] == 0;
}

}  // namespace romwriter
