#pragma once
// The ACPI global lock in the FACS, shared with firmware SMI handlers and the operating
// system's ACPI code. The lock word is changed only by a locked compare-and-exchange on the
// mapped FACS.
#include <cstdint>

inline constexpr uint32_t GLOBAL_LOCK_PENDING = 0x1;
inline constexpr uint32_t GLOBAL_LOCK_OWNED = 0x2;
inline constexpr uint32_t GLOBAL_LOCK_ATTEMPTS = 3000;  // what items pass
inline constexpr uint32_t GLOBAL_LOCK_ENABLE_WAIT_MS = 10000;

// PM1a event block: the 32-bit read at the block's port carries the enable register in its
// high half; BIOS_RLS sits in the chipset's SMI enable register at +0x30.
inline constexpr uint32_t PM1_GBL_EN_DWORD = 0x200000;
inline constexpr uint8_t PM1_GBL_STS = 0x20;
inline constexpr uint8_t PM1_GBL_EN = 0x20;
inline constexpr uint16_t PM1_STATUS_OFFSET = 0;
inline constexpr uint16_t PM1_ENABLE_OFFSET = 2;
inline constexpr uint16_t PM_SMI_ENABLE_OFFSET = 0x30;
inline constexpr uint8_t PM_BIOS_RLS = 0x80;

// 1 once the operating system has enabled the global-lock interrupt, 0 when the wait gave up
// (after limit + 1 sleeps of 1 ms; 0 means no limit).
uint32_t WaitGlobalLockEnable(uint32_t limit);

// 1 when the lock is now held by this process, else 0. attempts 0 means no limit.
uint32_t AcquireGlobalLock(uint32_t attempts);

// Frees the lock and, when another party is waiting, signals it.
void ReleaseGlobalLock();

// Drops the cached FACS address, as a fresh process starts (for hosts that load the items
// again in one process, such as the tests).
void ForgetGlobalLock();
