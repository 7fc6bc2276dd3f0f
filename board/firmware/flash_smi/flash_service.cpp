#include "board/firmware/flash_smi/flash_service.h"

#include <cstring>

#include "board/firmware/smi_dispatcher.h"
#include "board/machine/machine.h"

namespace board {

namespace {
constexpr uint32_t kRecordSize = 17;
constexpr uint32_t kBlock = 0x1000;
constexpr uint32_t kMaxTransfer = 0x20000;

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

void FlashService::setStuckBlock(uint32_t offset, bool reportFailure) {
    stuck_.insert(offset & ~(kBlock - 1));
    stuckReportsFailure_ = reportFailure;
}

bool FlashService::stuck(uint32_t offset, uint32_t length) const {
    for (uint32_t b = offset & ~(kBlock - 1); b < offset + length; b += kBlock) {
        if (stuck_.count(b)) return true;
    }
    return false;
}

void FlashService::handle(SmiContext& context) {
    ++stats_.smis;
    PhysicalMemory& memory = machine_.memory();
    const uint32_t recordAddress = context.registers ? context.registers->value[1] : 0;
    uint8_t* record = memory.pointer(recordAddress, kRecordSize);
    if (!record) {
        ++stats_.badRequests;
        return;
    }
    const uint32_t buffer = get32(record);
    const uint32_t flags = get32(record + 4);
    const uint32_t offset = get32(record + 8);
    const uint32_t length = get32(record + 12);
    const bool inFlash = length <= medium_.size() && offset <= medium_.size() - length;
    uint8_t* data = length ? memory.pointer(buffer, length) : memory.pointer(buffer, 8);
    auto answer = [&](bool ok) {
        record[16] = ok ? 0 : 1;
        if (!ok) ++stats_.failed;
    };

    switch (context.command) {
        case kBegin:
            ++stats_.begins;
            session_ = true;
            break;
        case kEnd:
            ++stats_.ends;
            session_ = false;
            break;
        case kRead:
            if (data && offset == 0 && length == 0 && std::memcmp(data, "ClearNV", 8) == 0) {
                ++stats_.clearNv;
                answer(true);
                break;
            }
            ++stats_.reads;
            if (!data || !inFlash || length > kMaxTransfer) {
                ++stats_.badRequests;
                answer(false);
                break;
            }
            std::memcpy(data, medium_.bytes() + offset, length);
            stats_.bytesRead += length;
            answer(true);
            break;
        case kErase:
            ++stats_.erases;
            if (!session_) ++stats_.outsideSession;
            if (!inFlash || length == 0) {
                ++stats_.badRequests;
                answer(false);
                break;
            }
            {
                const uint32_t first = offset & ~(kBlock - 1);
                const uint32_t end = (offset + length + kBlock - 1) & ~(kBlock - 1);
                const bool ok = medium_.erase(offset, length);
                if (ok) stats_.bytesErased += end - first;
                answer(ok);
            }
            break;
        case kWrite:
            ++stats_.writes;
            if (!session_) ++stats_.outsideSession;
            writeFlags_.push_back(flags);
            if (!data || !inFlash || length > kMaxTransfer) {
                ++stats_.badRequests;
                answer(false);
                break;
            }
            if (stuck(offset, length)) {
                answer(!stuckReportsFailure_);
                break;
            }
            {
                const bool ok = medium_.program(offset, data, length);
                if (ok) stats_.bytesWritten += length;
                answer(ok);
            }
            break;
        default:
            break;
    }
}

}  // namespace board
