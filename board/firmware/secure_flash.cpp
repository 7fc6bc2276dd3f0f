#include "board/firmware/secure_flash.h"

#include <algorithm>
#include <cstring>

#include "board/firmware/capsule.h"
#include "board/firmware/smi_dispatcher.h"
#include "board/machine/byte_codec.h"
#include "board/machine/machine.h"
#include "contracts/flash_smi.h"

namespace board {

namespace fs = contracts::flash_smi;

uint8_t* SecureFlashService::Buffer(SmiContext& context, uint32_t length) {
    if (!context.registers) return nullptr;
    // Value 1 is the low half and value 2 the high half: 0x2000 and 1 give 0x100002000.
    const uint64_t address = context.registers->value[1] | uint64_t{context.registers->value[2]}
                                                               << 32;
    return machine_.Memory().Pointer(address, length);
}

void SecureFlashService::Handle(SmiContext& context) {
    switch (context.command) {
        case fs::kPolicy:
            ++policyQueries_;
            if (uint8_t* policy = Buffer(context, fs::kPolicyBufferSize)) {
                // Cleared first, so a board that does not offer secure flash answers with zeros
                // instead of the caller's old bytes.
                std::memset(policy, 0, 4);
                if (offered_) {
                    policy[fs::kPolicySupported] = 1;
                    policy[fs::kPolicySignatureRequired] = 1;
                }
            }
            break;
        case fs::kUpload:
            if (uint8_t* record = Buffer(context, fs::kUploadRecordSize)) Upload(record);
            break;
        case fs::kVerify:
            if (uint8_t* record = Buffer(context, fs::kVerifyRecordSize)) Verify(record);
            break;
        default:
            break;
    }
}

void SecureFlashService::Upload(uint8_t* record) {
    const uint64_t transfer = LoadLe64(record + fs::kUploadTransfer);
    const uint32_t offset = LoadLe32(record + fs::kUploadOffset);
    const uint32_t length = LoadLe32(record + fs::kUploadLength);
    // Refused chunks take an index and a log entry too, so rejectChunk_ counts attempts, not
    // accepted chunks.
    const int index = static_cast<int>(chunks_++);
    chunkLengths_.push_back(length);
    // Reset ahead of the order check below, which would otherwise refuse a restart. A refused
    // later chunk leaves received_ alone, so the same offset can be sent again.
    if (offset == 0) received_ = 0;
    verified_ = false;
    const uint8_t* chunk = machine_.Memory().Pointer(transfer, length ? length : 1);
    // Chunks come in order, each at most 64 KiB, inside the capsule.
    const bool ok = offered_ && index != rejectChunk_ && chunk && length != 0 &&
                    length <= fs::kTransferBufferSize && offset == received_ &&
                    uint64_t{offset} + length <= capsule::kCapsuleSize;
    if (!ok) return;  // status stays 1: not accepted
    if (offset < capsule::kHeaderSize) {
        // A chunk may straddle the header's end: starting 16 bytes before it with length 64, it
        // adds 16 bytes to the copy.
        const uint32_t n = std::min(length, capsule::kHeaderSize - offset);
        std::memcpy(header_.data() + offset, chunk, n);
    }
    // Must follow the header copy, because the image start and the check value's seed are read
    // from it.
    TakeImageBytes(offset, chunk, length);
    received_ += length;
    record[fs::kUploadStatus] = 0;
}

// The image's bytes go into its check value; the header says where the image starts, so
// the bytes are taken from the end of the header on, those of the header's tail from its copy.
void SecureFlashService::TakeImageBytes(uint32_t offset, const uint8_t* bytes, uint32_t length) {
    const uint32_t end = offset + length;
    if (end < capsule::kHeaderSize) return;
    const uint32_t start = capsule::ImageOffset(header_.data());
    if (start > capsule::kHeaderSize) return;  // verification refuses such a header
    // True for the chunk that completes the header, and again for the next one if the header ended
    // exactly on a chunk boundary. The second pass restarts the stream before any byte past the
    // header was added, so nothing counts twice.
    if (offset <= capsule::kHeaderSize) {
        image_ = capsule::CheckValueStream(capsule::WordCheckValue(header_.data()));
        image_.Add(header_.data() + start, capsule::kHeaderSize - start);
        bytes += capsule::kHeaderSize - offset;
        offset = capsule::kHeaderSize;
    }
    const uint32_t imageEnd = start + capsule::kImageSize;
    // Bytes after the image stay out of the value, and the test keeps the subtraction from
    // wrapping for a chunk that lies wholly beyond it.
    if (offset < imageEnd) image_.Add(bytes, std::min(end, imageEnd) - offset);
}

void SecureFlashService::Verify(uint8_t* record) {
    const uint8_t mode = record[fs::kVerifyMode];
    const uint32_t constant = LoadLe32(record + fs::kVerifyConstant);
    const uint32_t size = LoadLe32(record + fs::kVerifySize);
    verifyModes_.push_back(mode);
    // The first problem found wins, and each branch assigns the text, so none is left from an
    // earlier call. The header is judged before the value because a header with a bad image start
    // never fed the stream.
    if (!offered_)
        lastProblem_ = "secure flash is not offered";
    else if (mode != 2 && mode != 4)
        lastProblem_ = "unknown verification mode";
    else if (constant != fs::kVerifyConstantValue)
        lastProblem_ = "bad verify record";
    else if (size != capsule::kCapsuleSize || received_ != capsule::kCapsuleSize)
        lastProblem_ = "the capsule was not received whole";
    else if (failVerification_)
        lastProblem_ = "signature rejected";
    else if (lastProblem_ = capsule::HeaderProblem(header_.data(), received_); lastProblem_.empty())
        lastProblem_ = capsule::ValueProblem(header_.data(), image_.Value());
    verified_ = lastProblem_.empty();
    record[fs::kVerifyStatus] = verified_ ? 0 : 1;
}

}  // namespace board
