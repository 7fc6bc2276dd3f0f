// The ACPI global lock against the board's FACS, PM1a block and the firmware as the other
// party. Time is the board's virtual clock, so the ten-second wait costs nothing.
#include "items/platform/global_lock.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "items/platform/variable_mailbox.h"
#include "platform_firmware_host.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

namespace acpi = board::acpi;
using board::Access;
using board::AccessKind;

// Gives the tests three views of one acquire or release: the lock word in the FACS, the virtual
// time spent, and the logged port and mapping accesses.
class GlobalLockTest : public FirmwareItemTest {
  protected:
    // Bit 0 of the word is pending and bit 1 is owned, as ACPI lays it out: 0 is free, 2 is owned,
    // and 3 is owned with a waiter.
    uint32_t Word() { return Fw().Acpi().LockWord(); }
    uint64_t Now() { return GetMachine().Clock().NowMs(); }
    std::vector<Access> PortWrites() { return GetAccessLog().Only(AccessKind::kPortWrite); }
    // Looks through the access log since it was last cleared, so a test must place its Clear
    // before the calls it wants to judge.
    bool FacsMapped() {
        for (const Access& a : GetAccessLog().Only(AccessKind::kMap)) {
            if (a.address == Fw().Acpi().FacsAddress()) return true;
        }
        return false;
    }
};

TEST_F(GlobalLockTest, AFreeLockIsTakenAtTheFirstAttemptAndReleasedWithoutSignalling) {
    ASSERT_EQ(Word(), 0u);
    EXPECT_EQ(AcquireGlobalLock(1), 1u);
    EXPECT_EQ(Word(), 2u);
    // Clearing after the acquire leaves just the release in the log.
    GetAccessLog().Clear();
    ReleaseGlobalLock();
    EXPECT_EQ(Word(), 0u);
    EXPECT_TRUE(PortWrites().empty());
    EXPECT_EQ(Fw().Pm1a().BiosReleaseCount(), 0u);
    // The table mappings made along the way must be gone once the calls return.
    EXPECT_EQ(Driver().LiveMappings(), 0u);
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
    Fw().LockParty().HoldForever();
    // Set after HoldForever so that the parameter decides the word the acquire meets.
    Fw().Acpi().SetLockWord(GetParam().wordBefore);
    const uint64_t start = Now();
    EXPECT_EQ(AcquireGlobalLock(GetParam().attempts), 0u);
    EXPECT_EQ(Now() - start, GetParam().attempts);  // one 1 ms wait per failed attempt
    // An attempt on an owned lock marks it pending, so 2 turns into 3 and 3 stays as it is. Giving
    // up does not take the mark back.
    EXPECT_EQ(Word(), 3u);
    EXPECT_EQ(Driver().LiveMappings(), 0u);
}

// The last case shows that a single attempt is enough to leave the pending mark, and that it still
// costs its 1 ms.
INSTANTIATE_TEST_SUITE_P(Words, HeldLockTest,
                         ::testing::Values(HeldCase{2, 3000}, HeldCase{3, 3000}, HeldCase{2, 1}));

TEST_F(GlobalLockTest, ALockTheFirmwareLetsGoIsTakenOnceItIsFree) {
    Fw().LockParty().HoldFor(25);
    EXPECT_EQ(AcquireGlobalLock(kGlobalLockAttempts), 1u);
    // The window allows a few milliseconds of polling after the firmware's release at 25 ms, but
    // no early success.
    EXPECT_GE(Now(), 25u);
    EXPECT_LT(Now(), 30u);
    EXPECT_EQ(Word(), 2u);  // owned by us, the firmware's pending mark cleared by its release
    EXPECT_EQ(Fw().LockParty().Releases(), 1u);
}

TEST_F(GlobalLockTest, AReleaseWithAWaiterSetsEnableThenStatusThenBiosRelease) {
    const uint16_t pm = acpi::kPm1aEventBlock;
    // Arms the firmware party, so that entering the firmware while the lock is owned turns the
    // word from 2 into 3. The variable call below is there just to cause that entry.
    Fw().LockParty().MarkPendingWhenOwned();
    ASSERT_EQ(AcquireGlobalLock(kGlobalLockAttempts), 1u);
    // Firmware entered while we hold the lock: it wants it too and marks it pending.
    SetFirmwareVariable(
        u"SetupLedData",
        {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}}, 3, 1, 0);
    ASSERT_EQ(Word(), 3u);
    Fw().Pm1a().SetStatus(0x01);  // an unrelated status bit the writes carry back
    // The firmware entry above also leaves accesses in the log; clearing it here limits the
    // comparison to the release.
    GetAccessLog().Clear();
    ReleaseGlobalLock();
    EXPECT_EQ(Word(), 0u);
    // Each step reads a byte, adds one bit and writes it back: enable gets 0x20, status goes from
    // 0x01 to 0x21, and the BIOS-release byte from 0x01 to 0x81. The order matters as much as the
    // values.
    const std::vector<Access> expected = {
        {AccessKind::kPortRead, pm + 2u, 0x20, 1},    {AccessKind::kPortWrite, pm + 2u, 0x20, 1},
        {AccessKind::kPortRead, pm + 0u, 0x01, 1},    {AccessKind::kPortWrite, pm + 0u, 0x21, 1},
        {AccessKind::kPortRead, pm + 0x30u, 0x01, 1}, {AccessKind::kPortWrite, pm + 0x30u, 0x81, 1},
    };
    std::vector<Access> ports;
    // Reads and writes are collected in one pass, since filtering by a single kind would lose how
    // they interleave.
    for (const Access& a : GetAccessLog().Entries()) {
        if (a.kind == AccessKind::kPortRead || a.kind == AccessKind::kPortWrite) ports.push_back(a);
    }
    EXPECT_EQ(ports, expected);
    EXPECT_EQ(Fw().LockParty().SignalsReceived(), 1u);
}

TEST_F(GlobalLockTest, WithoutGlobalLockInterruptTheAcquireGivesUpAfterTenSeconds) {
    Fw().Pm1a().SetGlobalLockInterruptEnabled(false);
    const uint64_t start = Now();
    EXPECT_EQ(AcquireGlobalLock(kGlobalLockAttempts), 0u);
    EXPECT_EQ(Now() - start, 10001u);  // limit + 1 sleeps
    // The interrupt check comes before the FACS is touched, so giving up leaves the lock word
    // untouched as well.
    EXPECT_FALSE(FacsMapped());
    EXPECT_EQ(Word(), 0u);
}

// One run of the enable wait: the limit passed in, when the enable bit appears, and the expected
// result and number of 1 ms sleeps.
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
    Fw().Pm1a().SetGlobalLockInterruptEnabled(false);
    // The clock calls this as virtual time advances, which lets the bit change in the middle of
    // the wait without a second thread.
    GetMachine().Clock().OnAdvance([this, c](uint64_t t) {
        if (c.enabledAtMs && t >= c.enabledAtMs) Fw().Pm1a().SetGlobalLockInterruptEnabled(true);
    });
    EXPECT_EQ(WaitGlobalLockEnable(c.limit), c.result);
    // The clock starts at 0 and each sleep adds 1 ms, so the time equals the number of sleeps.
    EXPECT_EQ(Now(), c.sleeps);
}

// With a limit of 5 and no enable, the wait fails after 6 sleeps, one past the limit. Enabled at 3
// ms, it succeeds after 3. A limit of 0 does not mean giving up at once: that wait lasts the full
// 50 ms and succeeds.
INSTANTIATE_TEST_SUITE_P(Limits, WaitEnableTest,
                         ::testing::Values(WaitCase{5, 0, 0, 6}, WaitCase{5, 3, 1, 3},
                                           WaitCase{0, 50, 1, 50}));

TEST_F(GlobalLockTest, WithoutAReadableFacpNothingIsTakenAndNothingWritten) {
    // Both routes to the tables are cut, the system's firmware table function and the RSDP in
    // memory, so neither can stand in for the other.
    GetMachine().System().SetFirmwareTableFunctionOffered(false);
    Fw().Acpi().PlaceRsdp(std::nullopt);
    GetAccessLog().Clear();
    EXPECT_EQ(AcquireGlobalLock(kGlobalLockAttempts), 0u);
    // Releasing after a failed acquire must be harmless, so the checks below cover both calls.
    ReleaseGlobalLock();
    EXPECT_TRUE(PortWrites().empty());
    EXPECT_FALSE(FacsMapped());
}

TEST_F(GlobalLockTest, AFacpWithoutAFacsPointerTakesNoLockAndTouchesNoMemory) {
    Fw().Acpi().SetFacpField(acpi::kFacpFirmwareCtrl, 0);
    Fw().Acpi().Publish();
    GetAccessLog().Clear();
    EXPECT_EQ(AcquireGlobalLock(kGlobalLockAttempts), 0u);
    ReleaseGlobalLock();
    // A zero pointer means there is no FACS; it must not be mapped as physical address 0.
    for (const Access& a : GetAccessLog().Only(AccessKind::kMap)) EXPECT_NE(a.address, 0u);
    EXPECT_TRUE(PortWrites().empty());
}

TEST_F(GlobalLockTest, WithoutAPm1aEventBlockNoLockIsTakenAndNoPortIsTouched) {
    // No event block: no global-lock interrupt can be enabled, and port 0 is another device.
    Fw().Acpi().SetFacpField(acpi::kFacpPm1aEvtBlk, 0);
    Fw().Acpi().Publish();
    GetAccessLog().Clear();
    EXPECT_EQ(AcquireGlobalLock(kGlobalLockAttempts), 0u);
    EXPECT_EQ(Now(), 0u);  // given up at once, not after the ten-second wait
    EXPECT_FALSE(FacsMapped());
    EXPECT_EQ(Word(), 0u);

    Fw().Acpi().SetLockWord(3);  // a release that would signal a waiter
    ReleaseGlobalLock();
    // The release still clears the word even though it has no event block through which to signal
    // the waiter.
    EXPECT_EQ(Word(), 0u);
    for (const Access& a : GetAccessLog().Entries()) {
        EXPECT_FALSE(a.kind == AccessKind::kPortRead || a.kind == AccessKind::kPortWrite)
            << std::hex << a.address;
    }
}

TEST_F(GlobalLockTest, AnUnmappableFacsFailsTheAcquireAndSkipsTheRelease) {
    const uint64_t facs = Fw().Acpi().FacsAddress();
    // Refuses the FACS address alone, so the tables leading to it stay readable and the failure
    // comes from the last mapping.
    Driver().SetMapFilter([facs](uint64_t physical, uint64_t) { return physical != facs; });
    Fw().Acpi().SetLockWord(3);
    EXPECT_EQ(AcquireGlobalLock(kGlobalLockAttempts), 0u);
    GetAccessLog().Clear();
    ReleaseGlobalLock();
    // Without a mapping the word cannot be changed, so owned and pending both remain after the
    // acquire and the release.
    EXPECT_EQ(Word(), 3u);
    EXPECT_TRUE(PortWrites().empty());
}

}  // namespace
