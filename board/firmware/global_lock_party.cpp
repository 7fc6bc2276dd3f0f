/*
 * Plays the firmware side of the ACPI global lock, driven by two callbacks: clock advances end a
 * timed hold, and SMI entries mark an owned lock as pending. Each change of the lock word is a
 * compare-exchange retried until no other change came in between. The public mode calls go through
 * Idle first, so a lock held from an earlier mode is released and counted before the new mode
 * starts.
 */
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
    // The callbacks reach the party through the pointer in Alive, so the object must stay at its
    // address while they are registered.
    machine_.Clock().OnAdvance([weak](uint64_t now) {
        if (auto a = weak.lock()) a->party->OnTime(now);
    });
    smi.AddEntryHook([weak](uint8_t) {
        if (auto a = weak.lock()) a->party->OnFirmwareEntry();
    });
}

GlobalLockParty::~GlobalLockParty() = default;

uint32_t GlobalLockParty::SignalsReceived() const { return pm1a_.BiosReleaseCount(); }

void GlobalLockParty::Take() {
    uint32_t seen = tables_.LockWord();
    for (;;) {
        // Stores the owned bit alone, whatever was seen before. It does not wait for another
        // owner, hence the need for a free word.
        const uint32_t found = tables_.ExchangeLockWord(seen, kOwned);
        if (found == seen) break;
        seen = found;
    }
    holding_ = true;
}

void GlobalLockParty::Release() {
    uint32_t seen = tables_.LockWord();
    for (;;) {
        // Clears both bits and keeps the rest of the word, so 0x3 becomes 0.
        const uint32_t found = tables_.ExchangeLockWord(seen, seen & ~(kPending | kOwned));
        if (found == seen) break;
        seen = found;
    }
    holding_ = false;
    ++releases_;
}

void GlobalLockParty::Idle() {
    if (holding_) Release();
    mode_ = Mode::kIdle;
}

void GlobalLockParty::HoldForever() {
    Idle();
    Take();
    mode_ = Mode::kHoldForever;
}

void GlobalLockParty::HoldFor(uint32_t waits) {
    Idle();
    Take();
    // At 1000 ms with 5 waits the release falls due at 1005. It happens only in a clock callback,
    // so even 0 waits hold the lock until the next one.
    releaseAtMs_ = machine_.Clock().NowMs() + waits;
    mode_ = Mode::kHoldFor;
}

void GlobalLockParty::MarkPendingWhenOwned() {
    Idle();
    mode_ = Mode::kMarkPending;
}

void GlobalLockParty::OnTime(uint64_t nowMs) {
    if (mode_ == Mode::kHoldFor && holding_ && nowMs >= releaseAtMs_) {
        Release();
        mode_ = Mode::kIdle;
    }
}

void GlobalLockParty::OnFirmwareEntry() {
    if (mode_ != Mode::kMarkPending) return;
    uint32_t seen = tables_.LockWord();
    // If the owner lets go between the read and the exchange, the new value lacks the owned bit
    // and the loop ends without marking a free lock. A word already at 0x3 is exchanged for itself
    // and still counts as a mark.
    while (seen & kOwned) {
        const uint32_t found = tables_.ExchangeLockWord(seen, seen | kPending);
        if (found == seen) {
            ++pendingMarks_;
            break;
        }
        seen = found;
    }
}

}  // namespace board
