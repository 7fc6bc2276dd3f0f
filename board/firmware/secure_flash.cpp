#include "board/firmware/secure_flash.h"

#include <cstring>

#include "board/firmware/capsule.h"
#include "board/firmware/smi_dispatcher.h"
#include "board/machine/machine.h"

namespace board {

namespace {
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t get64(const uint8_t* p) { return get32(p) | uint64_t{get32(p + 4)} << 32; }
constexpr uint32_t kUploadRecordSize = 17;
constexpr uint32_t kVerifyRecordSize = 34;
constexpr uint32_t kPolicySize = 512;
}  // namespace

uint8_t* SecureFlashService::buffer(SmiContext& context, uint32_t length) {
    if (!context.registers) return nullptr;
    const uint64_t address = context.registers->value[1] | uint64_t{context.registers->value[2]}
                                                               << 32;
    return machine_.memory().pointer(address, length);
}

void SecureFlashService::handle(SmiContext& context) {
    switch (context.command) {
        case kPolicy:
            ++policyQueries_;
            if (uint8_t* policy = buffer(context, kPolicySize)) {
                std::memset(policy, 0, 4);
                if (offered_) {
                    policy[0] = 1;  // secure flash supported
                    policy[1] = 1;  // capsule signature required
                }
            }
            break;
        case kUpload:
            if (uint8_t* record = buffer(context, kUploadRecordSize)) upload(record);
            break;
        case kVerify:
            if (uint8_t* record = buffer(context, kVerifyRecordSize)) verify(record);
            break;
        default:
            break;
    }
}

void SecureFlashService::upload(uint8_t* record) {
    const uint64_t transfer = get64(record);
    const uint32_t offset = get32(record + 8);
    const uint32_t length = get32(record + 12);
    const int index = static_cast<int>(chunks_++);
    chunkLengths_.push_back(length);
    if (offset == 0) {
        received_ = 0;
        sameAsVerified_ = verified_ && capsule_;
        if (!capsule_) capsule_ = AllocateLargeBuffer(kCapsuleSize);
        if (!sameAsVerified_) std::memset(capsule_.get(), 0, kCapsuleSize);
        verified_ = false;
    }
    const uint8_t* chunk = machine_.memory().pointer(transfer, length ? length : 1);
    // Chunks come in order, each at most 64 KiB, inside the capsule.
    const bool ok = offered_ && index != rejectChunk_ && chunk && length != 0 &&
                    length <= kChunkLimit && offset == received_ &&
                    uint64_t{offset} + length <= kCapsuleSize;
    if (!ok) return;  // status stays 1: not accepted
    if (sameAsVerified_ && std::memcmp(capsule_.get() + offset, chunk, length) != 0)
        sameAsVerified_ = false;
    std::memcpy(capsule_.get() + offset, chunk, length);
    received_ += length;
    record[16] = 0;
}

void SecureFlashService::verify(uint8_t* record) {
    const uint8_t mode = record[0];
    const uint32_t constant = get32(record + 1);
    const uint32_t size = get32(record + 21);
    verifyModes_.push_back(mode);
    if (!offered_)
        lastProblem_ = "secure flash is not offered";
    else if (mode != 2 && mode != 4)
        lastProblem_ = "unknown verification mode";
    else if (constant != 7)
        lastProblem_ = "bad verify record";
    else if (size != kCapsuleSize || received_ != kCapsuleSize)
        lastProblem_ = "the capsule was not received whole";
    else if (failVerification_)
        lastProblem_ = "signature rejected";
    else if (sameAsVerified_)
        lastProblem_.clear();
    else
        lastProblem_ = capsule::problem(capsule_.get(), kCapsuleSize);
    verified_ = lastProblem_.empty();
    record[29] = verified_ ? 0 : 1;
}

}  // namespace board
