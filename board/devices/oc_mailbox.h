#pragma once
// The processor's overclocking mailbox behind MSR 0x150.
//
// A write with the run bit (63) set is a request: command number in bits 32-39, param1 (the
// domain) in bits 40-47, data in bits 0-31. The mailbox then stays busy for BusyPolls() reads
// of the register and answers on the next one: data in bits 0-31, the completion code in bits
// 32-39 (0 = success), param1 and param2 as sent, bit 63 clear. What the processor holds per
// domain (voltage/frequency word, capabilities), the FIVR word and the AVX word survive
// between commands and, through the board state directory, between runs.
//
// Command 0x1A reads and writes the same word: a request whose data is 0 reads it, any other
// data replaces it. The word therefore always keeps bit 0 set (kAvxWordFixedBits), so a write
// from a sender that changes only the offset field (bits 5-9) is never taken for a read.
//
// Faults a test can switch on: busy before any command (the sender's wait times out), busy for
// ever once a command is taken, a completion code per command, and read-backs that change
// between consecutive reads in one half, the other, or both (unstable).
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "board/machine/processor.h"
#include "contracts/msr.h"

namespace board {

struct OcDomainCapabilities {
    uint8_t ratioLimit = 0;
    bool ratioOcAllowed = false;
    bool capFlag9 = false;
    bool capFlag10 = false;
    bool operator==(const OcDomainCapabilities&) const = default;
};

// Which halves of the response differ between one read and the next.
enum class OcReadbackJitter : uint8_t { kNone, kDataHalf, kCommandHalf, kBothHalves };

struct OcMailboxFaults {
    bool busyBeforeCommand = false;
    bool busyForever = false;
    std::map<uint8_t, uint8_t> completionCodes;  // command number -> code answered
    OcReadbackJitter jitter = OcReadbackJitter::kNone;
};

class OcMailbox : public MsrHandler {
  public:
    static constexpr uint32_t kMsr = contracts::msr::kOcMailbox;
    static constexpr unsigned kDomains = 6;  // domains 0 ... 5 (3 is not served)
    static constexpr uint32_t kAvxWordFixedBits = 0x1;
    // Completion codes of the model's own checks.
    static constexpr uint8_t kInvalidCommand = 0x01;
    static constexpr uint8_t kInvalidDomain = 0x02;

    OcMailbox();

    uint64_t MsrRead(uint32_t index) override;
    void MsrWrite(uint32_t index, uint64_t value) override;

    // What the processor holds.
    uint32_t VfWord(uint8_t domain) const { return vfWords_.at(domain); }
    void SetVfWord(uint8_t domain, uint32_t word) { vfWords_.at(domain) = word; }
    const OcDomainCapabilities& Capabilities(uint8_t domain) const {
        return capabilities_.at(domain);
    }
    void SetCapabilities(uint8_t domain, OcDomainCapabilities c) { capabilities_.at(domain) = c; }
    uint32_t FivrWord() const { return fivrWord_; }
    void SetFivrWord(uint32_t word) { fivrWord_ = word; }
    uint32_t AvxWord() const { return avxWord_; }
    void SetAvxWord(uint32_t word) { avxWord_ = word | kAvxWordFixedBits; }

    // Reads that still show busy after a request.
    uint32_t BusyPolls() const { return busyPolls_; }
    void SetBusyPolls(uint32_t polls) { busyPolls_ = polls; }
    OcMailboxFaults& Faults() { return faults_; }

    // Every request taken (the 64-bit register value written with the run bit), in order.
    const std::vector<uint64_t>& Requests() const { return requests_; }

    // The persistent state: everything the processor holds and the busy time.
    std::vector<uint8_t> Save() const;
    std::string Load(const std::vector<uint8_t>& blob);

  private:
    enum class State : uint8_t { kIdle, kBusy };
    bool ServedDomain(uint8_t domain) const { return domain < kDomains && domain != 3; }
    // Carries out the latched request; returns the response register value.
    uint64_t Complete(uint64_t request);
    uint32_t Answer(uint8_t command, uint8_t domain, uint32_t data, uint8_t* completion);
    uint64_t Jittered(uint64_t value);

    std::array<uint32_t, kDomains> vfWords_{};
    std::array<OcDomainCapabilities, kDomains> capabilities_{};
    uint32_t fivrWord_ = 0;
    uint32_t avxWord_ = kAvxWordFixedBits;
    uint32_t busyPolls_ = 2;
    OcMailboxFaults faults_;

    State state_ = State::kIdle;
    uint64_t register_ = 0;
    uint64_t latched_ = 0;
    uint32_t pollsLeft_ = 0;
    uint64_t readsSinceAnswer_ = 0;
    std::vector<uint64_t> requests_;
};

}  // namespace board
