#include "romwriter/secure_flash.h"

#include "romwriter/byte_io.h"
#include "romwriter/phys_buffer.h"

namespace romwriter {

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
constexpr uint32_t kVerifyRecordSize = 34;
constexpr uint32_t kVerifyConstant = 7;

}  // namespace

bool PrepareSecureFlashBuffers(const uint8_t* handoff) {
    if (g_secure.ready) return true;
    const bool ok =
        g_secure.policy.Acquire(handoff ? Read32(handoff + 16) : 0, kPolicyBufferSize) &&
        g_secure.upload.Acquire(handoff ? Read32(handoff + 20) : 0, kUploadBufferSize) &&
        g_secure.transfer.Acquire(handoff ? Read32(handoff + 24) : 0, kTransferBufferSize) &&
        g_secure.verify.Acquire(handoff ? Read32(handoff + 28) : 0, kVerifyBufferSize);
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
    uint8_t* policy = g_secure.policy.bytes();
    FillBytes(policy, 0, kPolicyAnswerSize);
    RaiseSmiWithAddress(kSmiPolicy, g_secure.policy.physical);
    g_secure.offered = policy[0] != 0 && policy[1] != 0;
    return g_secure.offered;
}

bool UploadCapsule(const uint8_t* capsule, uint32_t size) {
    if (!SecureFlashOffered() || size == 0) return false;
    uint8_t* record = g_secure.upload.bytes();
    for (uint32_t k = 0; k < size; k += kTransferBufferSize) {
        const uint32_t chunk = size - k < kTransferBufferSize ? size - k : kTransferBufferSize;
        Write32(record + 8, k);
        Write32(record + 12, chunk);
        record[16] = 1;
        CopyBytes(g_secure.transfer.bytes(), capsule + k, chunk);
        Write64(record + 0, g_secure.transfer.physical);
        RaiseSmiWithAddress(kSmiUpload, g_secure.upload.physical);
        if (record[16] != 0) return false;
    }
    return true;
}

bool VerifyCapsule(uint8_t mode, uint32_t size) {
    if (!SecureFlashOffered() || size == 0) return false;
    uint8_t* record = g_secure.verify.bytes();
    FillBytes(record, 0, kVerifyRecordSize);
    record[0] = mode;
    Write32(record + 1, kVerifyConstant);
    Write32(record + 21, size);
    RaiseSmiWithAddress(kSmiVerify, g_secure.verify.physical);
    return record[29] == 0;
}

}  // namespace romwriter
