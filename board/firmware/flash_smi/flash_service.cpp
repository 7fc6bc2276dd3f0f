#include "board/firmware/flash_smi/flash_service.h"

#include <cstring>

#include "board/firmware/smi_dispatcher.h"
#include "board/machine/byte_codec.h"
#include "board/machine/machine.h"

namespace board {

namespace fs = contracts::flash_smi;

namespace {
constexpr uint32_t kBlock = 0x1000;
}  // namespace

void FlashService::SetStuckBlock(uint32_t offset, bool reportFailure) {
    // Rounds down to the block base, the form Stuck looks up: 0x12345 is kept as 0x12000. The
    // reporting choice is one flag for all stuck blocks, so the latest call decides.
    stuck_.insert(offset & ~(kBlock - 1));
    stuckReportsFailure_ = reportFailure;
}

bool FlashService::Stuck(uint32_t offset, uint32_t length) const {
    // Steps over block bases, so a range crossing a boundary tests both sides: offset 0x1FF0 with
    // length 0x20 looks up 0x1000 and 0x2000.
    for (uint32_t b = offset & ~(kBlock - 1); b < offset + length; b += kBlock) {
        if (stuck_.count(b)) return true;
    }
    return false;
}

void FlashService::Handle(SmiContext& context) {
    ++stats_.smis;
    PhysicalMemory& memory = machine_.Memory();
    const uint32_t recordAddress = context.registers ? context.registers->value[1] : 0;
    uint8_t* record = memory.Pointer(recordAddress, fs::kRequestRecordSize);
    if (!record) {
        ++stats_.badRequests;
        return;
    }
    const uint32_t buffer = LoadLe32(record + fs::kRequestBuffer);
    const uint32_t flags = LoadLe32(record + fs::kRequestFlags);
    const uint32_t offset = LoadLe32(record + fs::kRequestOffset);
    const uint32_t length = LoadLe32(record + fs::kRequestLength);
    // Comparing the length first keeps the subtraction from wrapping. A plain sum could wrap:
    // offset 0xFFFFF000 plus length 0x2000 gives 0x1000 and would look in range.
    const bool inFlash = length <= medium_.Size() && offset <= medium_.Size() - length;
    // A clear-NV request has length 0 but still carries a text, so the lookup then covers that
    // text's size.
    uint8_t* data = length ? memory.Pointer(buffer, length) : memory.Pointer(buffer, sizeof fs::kClearNvText);
    auto answer = [&](bool ok) {
        record[fs::kRequestStatus] = ok ? 0 : 1;
        if (!ok) ++stats_.failed;
    };

    switch (context.command) {
        case fs::kBegin:
            ++stats_.begins;
            session_ = true;
            break;
        case fs::kEnd:
            ++stats_.ends;
            session_ = false;
            break;
        case fs::kRead:
            if (data && offset == 0 && length == 0 && std::memcmp(data, fs::kClearNvText, sizeof fs::kClearNvText) == 0) {
                ++stats_.clearNv;
                answer(true);
                break;
            }
            ++stats_.reads;
            if (!data || !inFlash || length > fs::kDataBufferSize) {
                ++stats_.badRequests;
                answer(false);
                break;
            }
            std::memcpy(data, medium_.GetBytes() + offset, length);
            stats_.bytesRead += length;
            answer(true);
            break;
        case fs::kErase:
            ++stats_.erases;
            if (!session_) ++stats_.outsideSession;
            if (!inFlash || length == 0) {
                ++stats_.badRequests;
                answer(false);
                break;
            }
            {
                const uint32_t first = offset & ~(kBlock - 1);
                // The count is in whole blocks: offset 0x1800 with length 0x1000 runs from 0x1000
                // to 0x3000, so 0x2000 bytes.
                const uint32_t end = (offset + length + kBlock - 1) & ~(kBlock - 1);
                const bool ok = medium_.Erase(offset, length);
                if (ok) stats_.bytesErased += end - first;
                answer(ok);
            }
            break;
        case fs::kWrite:
            ++stats_.writes;
            if (!session_) ++stats_.outsideSession;
            // Logged ahead of the checks, so refused writes appear in the list too.
            writeFlags_.push_back(flags);
            if (!data || !inFlash || length > fs::kDataBufferSize) {
                ++stats_.badRequests;
                answer(false);
                break;
            }
            // One stuck block drops the whole write, including the parts in good blocks.
            if (Stuck(offset, length)) {
                answer(!stuckReportsFailure_);
                break;
            }
            {
                const bool ok = medium_.Program(offset, data, length);
                if (ok) stats_.bytesWritten += length;
                answer(ok);
            }
            break;
        default:
            break;
    }
}

}  // namespace board
