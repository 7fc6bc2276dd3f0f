#pragma once
// The ACPI global lock in the FACS, shared with firmware SMI handlers and the operating
// system's ACPI code. The lock word is changed only by a locked compare-and-exchange on the
// mapped FACS.
#include <cstdint>

namespace hwitems {

inline constexpr uint32_t kGlobalLockPending = 0x1;
inline constexpr uint32_t kGlobalLockOwned = 0x2;
inline constexpr uint32_t kGlobalLockAttempts = 3000;  // what items pass
inline constexpr uint32_t kGlobalLockEnableWaitMs = 10000;

// PM1a event block: the 32-bit read at the block's port carries the enable register in its
// high half; BIOS_RLS sits in the chipset's SMI enable register at +0x30.
inline constexpr uint32_t kPM1GblEnDword = 0x200000;
inline constexpr uint8_t kPM1GblSts = 0x20;
inline constexpr uint8_t kPM1GblEn = 0x20;
inline constexpr uint16_t kPM1StatusOffset = 0;
inline constexpr uint16_t kPM1EnableOffset = 2;
inline constexpr uint16_t kPmSmiEnableOffset = 0x30;
inline constexpr uint8_t kPmBiosRls = 0x80;

// 1 once the operating system has enabled the global-lock interrupt, 0 when the wait gave up
// (after limit + 1 sleeps of 1 ms; 0 means no limit).
uint32_t WaitGlobalLockEnable(uint32_t limit);

// 1 when the lock is now held by this process, else 0. attempts 0 means no limit.
uint32_t AcquireGlobalLock(uint32_t attempts);

// Frees the lock and, when another party is waiting, signals it.
void ReleaseGlobalLock();

// Holds the lock for one scope: taken at construction, released at scope end when it was
// taken, so no path can leave it held. Test the holder before the guarded access; an item that
// did not get the lock returns without touching hardware and without writing its status.
class GlobalLockHolder {
  public:
    explicit GlobalLockHolder(uint32_t attempts = kGlobalLockAttempts)
        : held_(AcquireGlobalLock(attempts) != 0) {}
    ~GlobalLockHolder() {
        if (held_) ReleaseGlobalLock();
    }
    GlobalLockHolder(const GlobalLockHolder&) = delete;
    GlobalLockHolder& operator=(const GlobalLockHolder&) = delete;

    explicit operator bool() const { return held_; }

  private:
    bool held_;
};

// Drops the cached FACS address, as a fresh process starts (for hosts that load the items
// again in one process, such as the tests).
void ForgetGlobalLock();

}  // namespace hwitems
