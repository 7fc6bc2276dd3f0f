#pragma once
// The firmware's flash service behind software SMIs 0x20-0x24 (begin, read, erase, write,
// end). The caller's request record lies at the physical address in register value 1:
// data buffer address, request flags, flash offset, length, and the status byte the service
// answers in (0 = done).
#include <cstdint>
#include <set>
#include <vector>

#include "board/firmware/flash_smi/flash_medium.h"

#include "contracts/flash_smi.h"

namespace board {

class Machine;
struct SmiContext;

struct FlashServiceStats {
    uint32_t smis = 0;  // every flash SMI, any sub-function
    uint32_t begins = 0, reads = 0, erases = 0, writes = 0, ends = 0, clearNv = 0;
    uint64_t bytesRead = 0, bytesErased = 0, bytesWritten = 0;
    uint32_t failed = 0;          // operations answered with a failed status
    uint32_t outsideSession = 0;  // erases and writes not between a begin and an end
    uint32_t badRequests = 0;     // no request record, or a buffer outside memory
};

class FlashService {
  public:
    FlashService(Machine& machine, FlashMedium& medium) : machine_(machine), medium_(medium) {}

    void Handle(SmiContext& context);

    const FlashServiceStats& Stats() const { return stats_; }
    void ResetStats() { stats_ = {}; }
    bool InSession() const { return session_; }
    // Request flags of every write, in order (the record block goes with 0x80000000).
    const std::vector<uint32_t>& WriteFlags() const { return writeFlags_; }

    // Fault: programming the 4 KiB block at offset is accepted but has no effect, so the
    // block never verifies. `reportFailure` makes the service answer a failed status too.
    void SetStuckBlock(uint32_t offset, bool reportFailure = false);
    void ClearStuckBlocks() { stuck_.clear(); }

  private:
    bool Stuck(uint32_t offset, uint32_t length) const;

    Machine& machine_;
    FlashMedium& medium_;
    FlashServiceStats stats_;
    bool session_ = false;
    bool stuckReportsFailure_ = false;
    std::set<uint32_t> stuck_;
    std::vector<uint32_t> writeFlags_;
};

}  // namespace board
