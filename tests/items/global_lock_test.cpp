// The ACPI global lock against the board's FACS, PM1a block and the firmware as the other
// party. Time is the board's virtual clock, so the ten-second wait costs nothing.
#include "items/platform/global_lock.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "items/platform/variable_mailbox.h"
#include "platform_firmware_host.h"

namespace {

namespace acpi = board::acpi;
using board::Access;
using board::AccessKind;

class GlobalLockTest : public FirmwareItemTest {
  protected:
    uint32_t word() { return fw().acpi().lockWord(); }
    uint64_t now() { return machine().clock().nowMs(); }
    std::vector<Access> portWrites() { return accessLog().only(AccessKind::PortWrite); }
    bool facsMapped() {
        for (const Access& a : accessLog().only(AccessKind::Map)) {
            if (a.address == fw().acpi().facsAddress()) return true;
        }
        return false;
    }
};

TEST_F(GlobalLockTest, AFreeLockIsTakenAtTheFirstAttemptAndReleasedWithoutSignalling) {
    ASSERT_EQ(word(), 0u);
    EXPECT_EQ(AcquireGlobalLock(1), 1u);
    EXPECT_EQ(word(), 2u);
    accessLog().clear();
    ReleaseGlobalLock();
    EXPECT_EQ(word(), 0u);
    EXPECT_TRUE(portWrites().empty());
    EXPECT_EQ(fw().pm1a().biosReleaseCount(), 0u);
    EXPECT_EQ(driver().liveMappings(), 0u);
}

struct HeldCase {
    uint32_t wordBefore;  // as the firmware holds it
    uint32_t attempts;
};

void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << "word " << c.wordBefore << ", " << c.attempts << " attempts";
}

class HeldLockTest : public GlobalLockTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldLockTest, ALockHeldForEverCostsEveryAttemptAndLeavesItPending) {
    fw().lockParty().holdForever();
    fw().acpi().setLockWord(GetParam().wordBefore);
    const uint64_t start = now();
    EXPECT_EQ(AcquireGlobalLock(GetParam().attempts), 0u);
    EXPECT_EQ(now() - start, GetParam().attempts);  // one 1 ms wait per failed attempt
    EXPECT_EQ(word(), 3u);
    EXPECT_EQ(driver().liveMappings(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Words, HeldLockTest,
                         ::testing::Values(HeldCase{2, 3000}, HeldCase{3, 3000}, HeldCase{2, 1}));

TEST_F(GlobalLockTest, ALockTheFirmwareLetsGoIsTakenOnceItIsFree) {
    fw().lockParty().holdFor(25);
    EXPECT_EQ(AcquireGlobalLock(GLOBAL_LOCK_ATTEMPTS), 1u);
    EXPECT_GE(now(), 25u);
    EXPECT_LT(now(), 30u);
    EXPECT_EQ(word(), 2u);  // owned by us, the firmware's pending mark cleared by its release
    EXPECT_EQ(fw().lockParty().releases(), 1u);
}

TEST_F(GlobalLockTest, AReleaseWithAWaiterSetsEnableThenStatusThenBiosRelease) {
    const uint16_t pm = acpi::kPm1aEventBlock;
    fw().lockParty().markPendingWhenOwned();
    ASSERT_EQ(AcquireGlobalLock(GLOBAL_LOCK_ATTEMPTS), 1u);
    // Firmware entered while we hold the lock: it wants it too and marks it pending.
    SetFirmwareVariable(
        u"SetupLedData",
        {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}}, 3, 1, 0);
    ASSERT_EQ(word(), 3u);
    fw().pm1a().setStatus(0x01);  // an unrelated status bit the writes carry back
    accessLog().clear();
    ReleaseGlobalLock();
    EXPECT_EQ(word(), 0u);
    const std::vector<Access> expected = {
        {AccessKind::PortRead, pm + 2u, 0x20, 1},    {AccessKind::PortWrite, pm + 2u, 0x20, 1},
        {AccessKind::PortRead, pm + 0u, 0x01, 1},    {AccessKind::PortWrite, pm + 0u, 0x21, 1},
        {AccessKind::PortRead, pm + 0x30u, 0x01, 1}, {AccessKind::PortWrite, pm + 0x30u, 0x81, 1},
    };
    std::vector<Access> ports;
    for (const Access& a : accessLog().entries()) {
        if (a.kind == AccessKind::PortRead || a.kind == AccessKind::PortWrite) ports.push_back(a);
    }
    EXPECT_EQ(ports, expected);
    EXPECT_EQ(fw().lockParty().signalsReceived(), 1u);
}

TEST_F(GlobalLockTest, WithoutGlobalLockInterruptTheAcquireGivesUpAfterTenSeconds) {
    fw().pm1a().setGlobalLockInterruptEnabled(false);
    const uint64_t start = now();
    EXPECT_EQ(AcquireGlobalLock(GLOBAL_LOCK_ATTEMPTS), 0u);
    EXPECT_EQ(now() - start, 10001u);  // limit + 1 sleeps
    EXPECT_FALSE(facsMapped());
    EXPECT_EQ(word(), 0u);
}

struct WaitCase {
    uint32_t limit;
    uint64_t enabledAtMs;  // when the operating system sets GBL_EN; 0 = never
    uint32_t result;
    uint64_t sleeps;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << "limit " << c.limit << ", enabled at " << c.enabledAtMs << " ms";
}

class WaitEnableTest : public GlobalLockTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitEnableTest, SleepsOneMillisecondPerPollUntilEnabledOrPastTheLimit) {
    const WaitCase c = GetParam();
    fw().pm1a().setGlobalLockInterruptEnabled(false);
    machine().clock().onAdvance([this, c](uint64_t t) {
        if (c.enabledAtMs && t >= c.enabledAtMs) fw().pm1a().setGlobalLockInterruptEnabled(true);
    });
    EXPECT_EQ(WaitGlobalLockEnable(c.limit), c.result);
    EXPECT_EQ(now(), c.sleeps);
}

INSTANTIATE_TEST_SUITE_P(Limits, WaitEnableTest,
                         ::testing::Values(WaitCase{5, 0, 0, 6}, WaitCase{5, 3, 1, 3},
                                           WaitCase{0, 50, 1, 50}));

TEST_F(GlobalLockTest, WithoutAReadableFacpNothingIsTakenAndNothingWritten) {
    machine().system().setFirmwareTableFunctionOffered(false);
    fw().acpi().placeRsdp(std::nullopt);
    accessLog().clear();
    EXPECT_EQ(AcquireGlobalLock(GLOBAL_LOCK_ATTEMPTS), 0u);
    ReleaseGlobalLock();
    EXPECT_TRUE(portWrites().empty());
    EXPECT_FALSE(facsMapped());
}

TEST_F(GlobalLockTest, AFacpWithoutAFacsPointerTakesNoLockAndTouchesNoMemory) {
    fw().acpi().setFacpField(acpi::kFacpFirmwareCtrl, 0);
    fw().acpi().publish();
    accessLog().clear();
    EXPECT_EQ(AcquireGlobalLock(GLOBAL_LOCK_ATTEMPTS), 0u);
    ReleaseGlobalLock();
    for (const Access& a : accessLog().only(AccessKind::Map)) EXPECT_NE(a.address, 0u);
    EXPECT_TRUE(portWrites().empty());
}

TEST_F(GlobalLockTest, WithoutAPm1aEventBlockNoLockIsTakenAndNoPortIsTouched) {
    // No event block: no global-lock interrupt can be enabled, and port 0 is another device.
    fw().acpi().setFacpField(acpi::kFacpPm1aEvtBlk, 0);
    fw().acpi().publish();
    accessLog().clear();
    EXPECT_EQ(AcquireGlobalLock(GLOBAL_LOCK_ATTEMPTS), 0u);
    EXPECT_EQ(now(), 0u);  // given up at once, not after the ten-second wait
    EXPECT_FALSE(facsMapped());
    EXPECT_EQ(word(), 0u);

    fw().acpi().setLockWord(3);  // a release that would signal a waiter
    ReleaseGlobalLock();
    EXPECT_EQ(word(), 0u);
    for (const Access& a : accessLog().entries()) {
        EXPECT_FALSE(a.kind == AccessKind::PortRead || a.kind == AccessKind::PortWrite)
            << std::hex << a.address;
    }
}

TEST_F(GlobalLockTest, AnUnmappableFacsFailsTheAcquireAndSkipsTheRelease) {
    const uint64_t facs = fw().acpi().facsAddress();
    driver().setMapFilter([facs](uint64_t physical, uint64_t) { return physical != facs; });
    fw().acpi().setLockWord(3);
    EXPECT_EQ(AcquireGlobalLock(GLOBAL_LOCK_ATTEMPTS), 0u);
    accessLog().clear();
    ReleaseGlobalLock();
    EXPECT_EQ(word(), 3u);
    EXPECT_TRUE(portWrites().empty());
}

}  // namespace
