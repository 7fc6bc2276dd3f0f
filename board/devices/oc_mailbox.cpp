/*
 * Models a register that takes a request and answers it later. MsrWrite latches the request and
 * MsrRead drives it forward: polls count down the busy time, and the read after them carries the
 * request out through Complete and Answer. A command therefore takes effect on a read, not on the
 * write. Jitter touches only the value returned, so register_ keeps the true answer. Save and Load
 * carry the held words, the capabilities and the busy time, but no request in flight.
 */
#include "board/devices/oc_mailbox.h"

#include "board/machine/byte_codec.h"

namespace board {

namespace {

constexpr uint64_t kRunBit = uint64_t{1} << 63;
constexpr uint8_t kBlobVersion = 1;

uint8_t CommandOf(uint64_t request) { return static_cast<uint8_t>(request >> 32); }
uint8_t DomainOf(uint64_t request) { return static_cast<uint8_t>(request >> 40); }

}  // namespace

OcMailbox::OcMailbox() = default;

uint64_t OcMailbox::MsrRead(uint32_t) {
    if (faults_.busyBeforeCommand) return register_ | kRunBit;
    if (state_ == State::kBusy) {
        if (faults_.busyForever) return register_;
        // With 2 busy polls, reads one and two return the request with its run bit still set, and
        // read three answers.
        if (pollsLeft_ > 0) {
            --pollsLeft_;
            return register_;
        }
        register_ = Complete(latched_);
        state_ = State::kIdle;
        readsSinceAnswer_ = 0;
    }
    return Jittered(register_);
}

void OcMailbox::MsrWrite(uint32_t, uint64_t value) {
    // A request while busy is lost, as the processor takes none until it has answered.
    if (!(value & kRunBit) || state_ == State::kBusy || faults_.busyBeforeCommand) return;
    requests_.push_back(value);
    latched_ = value;
    register_ = value;
    pollsLeft_ = busyPolls_;
    state_ = State::kBusy;
}

uint64_t OcMailbox::Complete(uint64_t request) {
    uint8_t completion = 0;
    const uint8_t command = CommandOf(request);
    uint32_t data = static_cast<uint32_t>(request);
    // An entry with code 0 counts as no fault and lets the command run.
    if (auto it = faults_.completionCodes.find(command);
        it != faults_.completionCodes.end() && it->second != 0) {
        completion = it->second;  // refused: nothing changes
    } else {
        data = Answer(command, DomainOf(request), data, &completion);
    }
    // param1 and param2 stay as sent; the run bit is cleared.
    const uint64_t params = request & 0x7FFFFF0000000000;
    // Request 0x8000021100000123, when it succeeds, answers 0x0000020000000123: the run bit is
    // cleared and completion code 0 replaces the command number.
    return params | uint64_t{completion} << 32 | data;
}

uint32_t OcMailbox::Answer(uint8_t command, uint8_t domain, uint32_t data, uint8_t* completion) {
    // These commands index the per-domain arrays, so a new one that does the same must join this
    // test, or a domain above 5 would reach past their end.
    const bool domainCommand = command == 0x01 || command == 0x10 || command == 0x11;
    if (domainCommand && !ServedDomain(domain)) {
        *completion = kInvalidDomain;
        return data;
    }
    switch (command) {
        case 0x01: {
            const OcDomainCapabilities& c = capabilities_[domain];
            // A ratio limit of 0x32 with ratioOcAllowed and capFlag10 set packs to 0x532.
            return uint32_t{c.ratioLimit} | uint32_t{c.ratioOcAllowed} << 8 |
                   uint32_t{c.capFlag9} << 9 | uint32_t{c.capFlag10} << 10;
        }
        case 0x10:
            return vfWords_[domain];
        case 0x11:
            vfWords_[domain] = data;
            return data;
        case 0x14:
            return fivrWord_;
        case 0x15:
            fivrWord_ = data;
            return data;
        case 0x1A:
            if (data == 0) return avxWord_;
            avxWord_ = data;
            return data;
        default:
            *completion = kInvalidCommand;
            return data;
    }
}

uint64_t OcMailbox::Jittered(uint64_t value) {
    // Every other read differs from the one before it in the chosen halves.
    const bool odd = (readsSinceAnswer_++ & 1) != 0;
    // The count restarts with each answer, so the first read is true, the second is altered and
    // the third is true again.
    if (!odd) return value;
    switch (faults_.jitter) {
        case OcReadbackJitter::kNone:
            return value;
        case OcReadbackJitter::kDataHalf:
            return value ^ 0x1;
        case OcReadbackJitter::kCommandHalf:
            return value ^ (uint64_t{1} << 48);  // param2, not the completion code
        case OcReadbackJitter::kBothHalves:
            return value ^ (uint64_t{1} << 48 | 0x1);
    }
    return value;
}

std::vector<uint8_t> OcMailbox::Save() const {
    ByteWriter w;
    w.U8(kBlobVersion);
    w.U32(busyPolls_);
    for (unsigned d = 0; d < kDomains; ++d) {
        const OcDomainCapabilities& c = capabilities_[d];
        w.U8(c.ratioLimit);
        // The flags take bits 0 to 2; ratioOcAllowed and capFlag10 alone give 5.
        w.U8(uint8_t(c.ratioOcAllowed) | uint8_t(c.capFlag9) << 1 | uint8_t(c.capFlag10) << 2);
        w.U32(vfWords_[d]);
    }
    w.U32(fivrWord_);
    w.U32(avxWord_);
    return w.Take();
}

std::string OcMailbox::Load(const std::vector<uint8_t>& blob) {
    ByteReader r(blob);
    uint8_t version = 0;
    if (!r.U8(version) || version != kBlobVersion) return "unknown mailbox state version";
    uint32_t polls = 0;
    std::array<OcDomainCapabilities, kDomains> capabilities{};
    std::array<uint32_t, kDomains> words{};
    r.U32(polls);
    for (unsigned d = 0; d < kDomains; ++d) {
        uint8_t flags = 0;
        r.U8(capabilities[d].ratioLimit);
        r.U8(flags);
        capabilities[d].ratioOcAllowed = flags & 1;
        capabilities[d].capFlag9 = flags & 2;
        capabilities[d].capFlag10 = flags & 4;
        r.U32(words[d]);
    }
    uint32_t fivr = 0, avx = 0;
    r.U32(fivr);
    r.U32(avx);
    // Everything is read into locals and checked here once, so a blob that is too short or too
    // long is refused and leaves the mailbox as it was.
    if (!r.Ok() || r.Remaining() != 0) return "size does not match the mailbox state";
    busyPolls_ = polls;
    capabilities_ = capabilities;
    vfWords_ = words;
    fivrWord_ = fivr;
    SetAvxWord(avx);
    return {};
}

}  // namespace board
