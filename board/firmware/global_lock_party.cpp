#include "board/firmware/global_lock_party.h"

#include "board/devices/pm1a_event_block.h"
#include "board/firmware/acpi/acpi_tables.h"
#include "board/firmware/smi_dispatcher.h"
#include "board/machine/machine.h"

namespace board {

namespace {
constexpr uint32_t kPending = 0x1;
constexpr uint32_t kOwned = 0x2;
}  // namespace

GlobalLockParty::GlobalLockParty(Machine& machine, acpi::AcpiTables& tables, SmiDispatcher& smi,
                                 Pm1aEventBlock& pm1a)
    : machine_(machine),
      tables_(tables),
      pm1a_(pm1a),
      alive_(std::make_shared<Alive>(Alive{this})) {
    // The clock and the dispatcher keep their listeners; these go quiet once the party is gone.
    std::weak_ptr<Alive> weak = alive_;
    machine_.clock().onAdvance([weak](uint64_t now) {
        if (auto a = weak.lock()) a->party->onTime(now);
    });
    smi.addEntryHook([weak](uint8_t) {
        if (auto a = weak.lock()) a->party->onFirmwareEntry();
    });
}

GlobalLockParty::~GlobalLockParty() = default;

uint32_t GlobalLockParty::signalsReceived() const { return pm1a_.biosReleaseCount(); }

void GlobalLockParty::take() {
    uint32_t seen = tables_.lockWord();
    for (;;) {
        const uint32_t found = tables_.exchangeLockWord(seen, kOwned);
        if (found == seen) break;
        seen = found;
    }
    holding_ = true;
}

void GlobalLockParty::release() {
    uint32_t seen = tables_.lockWord();
    for (;;) {
        const uint32_t found = tables_.exchangeLockWord(seen, seen & ~(kPending | kOwned));
        if (found == seen) break;
        seen = found;
    }
    holding_ = false;
    ++releases_;
}

void GlobalLockParty::idle() {
    if (holding_) release();
    mode_ = Mode::Idle;
}

void GlobalLockParty::holdForever() {
    idle();
    take();
    mode_ = Mode::HoldForever;
}

void GlobalLockParty::holdFor(uint32_t waits) {
    idle();
    take();
    releaseAtMs_ = machine_.clock().nowMs() + waits;
    mode_ = Mode::HoldFor;
}

void GlobalLockParty::markPendingWhenOwned() {
    idle();
    mode_ = Mode::MarkPending;
}

void GlobalLockParty::onTime(uint64_t nowMs) {
    if (mode_ == Mode::HoldFor && holding_ && nowMs >= releaseAtMs_) {
        release();
        mode_ = Mode::Idle;
    }
}

void GlobalLockParty::onFirmwareEntry() {
    if (mode_ != Mode::MarkPending) return;
    uint32_t seen = tables_.lockWord();
    while (seen & kOwned) {
        const uint32_t found = tables_.exchangeLockWord(seen, seen | kPending);
        if (found == seen) {
            ++pendingMarks_;
            break;
        }
        seen = found;
    }
}

}  // namespace board
