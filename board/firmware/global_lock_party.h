#pragma once
// Firmware as the other holder of the ACPI global lock. It can take the lock and keep it,
// take it and let it go after a number of 1 ms waits of the other side, or leave it free but
// mark it pending whenever it finds it owned as the firmware is entered (an SMI), so that the
// owner has to signal on release. Releases it makes itself clear the lock word atomically.
#include <cstdint>
#include <memory>

namespace board {

class Machine;
class Pm1aEventBlock;
class SmiDispatcher;
namespace acpi {
class AcpiTables;
}

class GlobalLockParty {
  public:
    enum class Mode { kIdle, kHoldForever, kHoldFor, kMarkPending };

    GlobalLockParty(Machine& machine, acpi::AcpiTables& tables, SmiDispatcher& smi,
                    Pm1aEventBlock& pm1a);
    ~GlobalLockParty();

    void Idle();
    // Takes the lock now (the word must be free) and never releases it.
    void HoldForever();
    // Takes the lock now and releases it after `waits` milliseconds of board time (each failed
    // attempt of the other side waits 1 ms).
    void HoldFor(uint32_t waits);
    // Leaves the lock free; on every firmware entry that finds it owned, sets the pending bit.
    void MarkPendingWhenOwned();

    Mode GetMode() const { return mode_; }
    bool Holding() const { return holding_; }
    // Release signals (BIOS_RLS) the owner sent, and releases this party made.
    uint32_t SignalsReceived() const;
    uint32_t Releases() const { return releases_; }
    uint32_t PendingMarks() const { return pendingMarks_; }

  private:
    void Take();
    void Release();
    void OnTime(uint64_t nowMs);
    void OnFirmwareEntry();

    struct Alive {
        GlobalLockParty* party;
    };
    Machine& machine_;
    acpi::AcpiTables& tables_;
    Pm1aEventBlock& pm1a_;
    std::shared_ptr<Alive> alive_;
    Mode mode_ = Mode::kIdle;
    bool holding_ = false;
    uint64_t releaseAtMs_ = 0;
    uint32_t releases_ = 0;
    uint32_t pendingMarks_ = 0;
};

}  // namespace board
