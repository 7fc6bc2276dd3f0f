/*
 * Takes and frees the ACPI global lock by compare-and-exchange on a word in the mapped FACS.
 * AcquireGlobalLock waits for the global-lock interrupt to be enabled, finds the FACS through the
 * FACP and then polls the word; ReleaseGlobalLock clears it and raises the hardware signal if a
 * waiter had set the pending bit. The FACS address is kept in g_facsAddress until ForgetGlobalLock
 * clears it, while the mapping is made anew for each call.
 */
#include "items/platform/global_lock.h"

#include "common/acpi_tables.h"
#include "common/byte_order.h"
#include "common/hwax_access.h"
#include "contracts/kernel32_api.h"
#include "items/platform/hardware_access.h"

namespace hwitems {

namespace {

constexpr uint32_t kFacsMapSize = 24;
constexpr uint32_t kFacsLockWord = 16;

// 0 means not found yet, so a failed lookup is tried again on the next call.
uint32_t g_facsAddress;

bool FacsAddress(uint32_t* address) {
    if (g_facsAddress == 0) {
        uint8_t* facp = AcpiFacpCopy();
        if (!FindAcpiTable(kAcpiSignatureFacp, facp, kAcpiFacpCopySize)) return false;
        // A FACP without a 32-bit FACS pointer names no lock word; physical 0 is not one.
        g_facsAddress = hw::LoadLe32(facp + kAcpiFacpFirmwareCtrl);
        if (g_facsAddress == 0) return false;
    }
    *address = g_facsAddress;
    return true;
}

// Returns the word found; the exchange happened when it equals expected.
uint32_t CompareExchange(uint32_t* word, uint32_t expected, uint32_t desired) {
    // On a mismatch the builtin stores the word it found in expected, so returning expected is
    // right in both cases.
    __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return expected;
}

void PortSetBits8(uint16_t port, uint8_t bits) {
    PortWriteByte(port, static_cast<uint8_t>(PortReadByte(port) | bits));
}

}  // namespace

uint32_t WaitGlobalLockEnable(uint32_t limit) {
    const uint16_t port = GetPm1aEventPort();
    // Without an event block no interrupt can be enabled, and port 0 belongs to another device.
    if (port == 0) return 0;
    uint32_t sleeps = 0;
    for (;;) {
        // 0x200000 is bit 21, which is bit 5 of the enable register in the high half.
        if (PortReadDword(port) & kPM1GblEnDword) return 1;
        Sleep(1);
        ++sleeps;
        if (limit != 0 && sleeps > limit) return 0;
    }
}

uint32_t AcquireGlobalLock(uint32_t attempts) {
    if (!WaitGlobalLockEnable(kGlobalLockEnableWaitMs)) return 0;
    uint32_t facs = 0;
    if (!FacsAddress(&facs)) return 0;
    hw::Mapping mapped(facs, kFacsMapSize);
    if (!mapped) return 0;
    auto* word = reinterpret_cast<uint32_t*>(mapped.GetBytes() + kFacsLockWord);

    bool acquired = false;
    uint32_t seen = __atomic_load_n(word, __ATOMIC_SEQ_CST);
    for (uint32_t n = 0; attempts == 0 || n < attempts; ++n) {
        // A free word (0 or 1) becomes 2, owned by us; an owned word (2 or 3) becomes 3, which
        // leaves the owner in place and sets pending.
        const uint32_t expected = seen;
        // Someone else owns it: mark ourselves as waiting so the holder signals on release.
        const uint32_t desired = (expected & kGlobalLockOwned) ? 3u : 2u;
        seen = CompareExchange(word, expected, desired);
        if (seen == expected && !(expected & kGlobalLockOwned)) {
            acquired = true;
            break;
        }
        // Our own exchange changed the word, so the next round must expect the new value;
        // expecting the old 2 would waste an attempt.
        if (seen == expected) seen = desired;
        Sleep(1);
    }
    return acquired ? 1 : 0;
}

void ReleaseGlobalLock() {
    uint32_t facs = 0;
    if (!FacsAddress(&facs)) return;
    hw::Mapping mapped(facs, kFacsMapSize);
    if (!mapped) return;
    auto* word = reinterpret_cast<uint32_t*>(mapped.GetBytes() + kFacsLockWord);

    // A waiter may set pending between the load and the exchange. The retry ensures that before is
    // the word actually replaced, so that waiter still gets its signal.
    uint32_t before = 0;
    do {
        before = __atomic_load_n(word, __ATOMIC_SEQ_CST);
    } while (CompareExchange(word, before, before & ~(kGlobalLockPending | kGlobalLockOwned)) !=
             before);

    const uint16_t port = (before & kGlobalLockPending) ? GetPm1aEventPort() : 0;
    if (port != 0) {
        PortSetBits8(static_cast<uint16_t>(port + kPM1EnableOffset), kPM1GblEn);
        PortSetBits8(static_cast<uint16_t>(port + kPM1StatusOffset), kPM1GblSts);
        PortSetBits8(static_cast<uint16_t>(port + kPmSmiEnableOffset), kPmBiosRls);
    }
}

void ForgetGlobalLock() { g_facsAddress = 0; }

}  // namespace hwitems
