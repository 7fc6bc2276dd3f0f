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
    enum class Mode { Idle, HoldForever, HoldFor, MarkPending };

    GlobalLockParty(Machine& machine, acpi::AcpiTables& tables, SmiDispatcher& smi,
                    Pm1aEventBlock& pm1a);
    ~GlobalLockParty();

    void idle();
    // Takes the lock now (the word must be free) and never releases it.
    void holdForever();
    // Takes the lock now and releases it after `waits` milliseconds of board time (each failed
    // attempt of the other side waits 1 ms).
    void holdFor(uint32_t waits);
    // Leaves the lock free; on every firmware entry that finds it owned, sets the pending bit.
    void markPendingWhenOwned();

    Mode mode() const { return mode_; }
    bool holding() const { return holding_; }
    // Release signals (BIOS_RLS) the owner sent, and releases this party made.
    uint32_t signalsReceived() const;
    uint32_t releases() const { return releases_; }
    uint32_t pendingMarks() const { return pendingMarks_; }

  private:
    void take();
    void release();
    void onTime(uint64_t nowMs);
    void onFirmwareEntry();

    struct Alive {
        GlobalLockParty* party;
    };
    Machine& machine_;
    acpi::AcpiTables& tables_;
    Pm1aEventBlock& pm1a_;
    std::shared_ptr<Alive> alive_;
    Mode mode_ = Mode::Idle;
    bool holding_ = false;
    uint64_t releaseAtMs_ = 0;
    uint32_t releases_ = 0;
    uint32_t pendingMarks_ = 0;
};

}  // namespace board
