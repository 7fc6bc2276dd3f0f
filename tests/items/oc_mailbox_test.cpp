// The overclocking mailbox transaction, its typed operations and the voltage conversions, run
// against the board's mailbox behind MSR 0x150.
#include "items/platform/oc_mailbox.h"

#include <gtest/gtest.h>

#include <vector>

#include "board/profile/oc_mailbox_part.h"
#include "items/platform/hardware_access.h"
#include "support/board_fixture.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

using board::Access;
using board::AccessKind;
using board::OcDomainCapabilities;
using board::OcReadbackJitter;

// Set in a request to start it, still set in reads while the board is busy, and clear once the
// answer is there.
constexpr uint64_t kRun = uint64_t{1} << 63;

// Gives the tests the board's mailbox for planting values and faults, and a view of the access log
// reduced to the mailbox register, so they can check both what was answered and how the register
// was used.
class OcMailboxTransaction : public bsp_test::BoardTest {
  protected:
    board::OcMailbox& Mailbox() { return *board::OcMailboxPart::Of(GetBoard()); }
    // The accesses to MSR 0x150, in order.
    std::vector<Access> MailboxAccesses() {
        std::vector<Access> out;
        for (const Access& a : GetAccessLog().Entries()) {
            // The access kind is tested along with the address, because a memory or port access
            // could carry the number 0x150 as well.
            if ((a.kind == AccessKind::kMsrRead || a.kind == AccessKind::kMsrWrite) &&
                a.address == 0x150) {
                out.push_back(a);
            }
        }
        return out;
    }
    size_t Writes() {
        size_t n = 0;
        // The comparison adds 1 for a write and 0 for a read.
        for (const Access& a : MailboxAccesses()) n += a.kind == AccessKind::kMsrWrite;
        return n;
    }
};

TEST_F(OcMailboxTransaction, ReadWaitsSendsWaitsAndReadsTheAnswerTwice) {
    // These two busy polls are the two reads in the expected list that still show the request
    // word.
    Mailbox().SetBusyPolls(2);
    Mailbox().SetVfWord(2, 0x0012342F);
    // Cleared after the setup, so the list compared below starts with the transaction's first
    // read.
    GetAccessLog().Clear();
    const uint64_t startMs = GetMachine().Clock().NowMs();
    // Success is completion code 0, so the variable starts at 0xEE to tell a written zero from an
    // output nobody touched.
    uint32_t data = 0, completion = 0xEE;
    // In 0x0210 the low byte 0x10 is the command and the next byte the domain, here 2, whose word
    // was planted above.
    ASSERT_EQ(OcMailboxRead(2, 0x0210, &data, &completion), kOcMailboxSuccess);
    EXPECT_EQ(data, 0x0012342Fu);
    EXPECT_EQ(completion, 0u);

    // In the answer the completion code takes the place of the command byte. With code 0 the upper
    // half is 0x0200, and the lower half carries the domain's data word.
    const uint64_t answer = uint64_t{0x0210 & 0xFF00} << 32 | 0x0012342F;
    const std::vector<Access> expected = {
        {AccessKind::kMsrRead, 0x150, 0, 8},                               // idle
        {AccessKind::kMsrWrite, 0x150, kRun | uint64_t{0x0210} << 32, 8},  // request
        {AccessKind::kMsrRead, 0x150, kRun | uint64_t{0x0210} << 32, 8},   // busy
        {AccessKind::kMsrRead, 0x150, kRun | uint64_t{0x0210} << 32, 8},   // busy
        {AccessKind::kMsrRead, 0x150, answer, 8},                          // done
        {AccessKind::kMsrRead, 0x150, answer, 8},                          // first read-back
        {AccessKind::kMsrRead, 0x150, answer, 8},                          // second, 10 ms on
    };
    EXPECT_EQ(MailboxAccesses(), expected);
    // 1 ms after each of the four polls, 10 ms between the read-backs.
    EXPECT_GE(GetMachine().Clock().NowMs() - startMs, 14u);
}

// Reads of the mailbox register stamped with the board's time, on their way to the mailbox.
class TimedMailboxReads : public board::MsrHandler {
  public:
    TimedMailboxReads(board::OcMailbox& mailbox, board::VirtualClock& clock)
        : mailbox_(mailbox), clock_(clock) {}
    uint64_t MsrRead(uint32_t index) override {
        readsAtMs.push_back(clock_.NowMs());
        return mailbox_.MsrRead(index);
    }
    void MsrWrite(uint32_t index, uint64_t value) override { mailbox_.MsrWrite(index, value); }
    std::vector<uint64_t> readsAtMs;

  private:
    board::OcMailbox& mailbox_;
    board::VirtualClock& clock_;
};

// The processor gets 10 ms between the two read-backs of its answer to settle.
TEST_F(OcMailboxTransaction, TheTwoReadBacksAreTenMillisecondsApart) {
    Mailbox().SetBusyPolls(0);
    TimedMailboxReads timed(Mailbox(), GetMachine().Clock());
    GetMachine().Cpu().AttachMsr(0x150, &timed);
    uint32_t data = 0, completion = 0xEE;
    const uint32_t status = OcMailboxRead(2, 0x0010, &data, &completion);
    GetMachine().Cpu().AttachMsr(0x150, &Mailbox());
    ASSERT_EQ(status, kOcMailboxSuccess);
    // The wait before the command, the wait after it, then the two read-backs.
    ASSERT_EQ(timed.readsAtMs.size(), 4u);
    EXPECT_GE(timed.readsAtMs[3] - timed.readsAtMs[2], 10u);

    // Each poll is followed by DelayMs(1), the first read-back by DelayMs(10).
    const auto delayCost = [&](uint32_t ms) {
        const uint64_t start = GetMachine().Clock().NowMs();
        DelayMs(ms);
        return GetMachine().Clock().NowMs() - start;
    };
    const uint64_t poll = delayCost(1), settle = delayCost(10);
    EXPECT_EQ(timed.readsAtMs[1] - timed.readsAtMs[0], poll);
    EXPECT_EQ(timed.readsAtMs[2] - timed.readsAtMs[1], poll);
    EXPECT_EQ(timed.readsAtMs[3] - timed.readsAtMs[2], settle);
}

// A read-back still marked busy is no answer, even when the next one is done.
TEST_F(OcMailboxTransaction, ABusyFirstReadBackIsATimeOut) {
    // The wait after the command sees 1000 busy polls, the first read-back the last busy one.
    Mailbox().SetBusyPolls(kOcMailboxPolls + 1);
    uint32_t data = 0, completion = 0xEE;
    EXPECT_EQ(OcMailboxRead(2, 0x10, &data, &completion), kOcMailboxTimeout);
    EXPECT_EQ(completion, 0xEEu);

    // Another mailbox type is never ready: no register is read.
    GetAccessLog().Clear();
    EXPECT_EQ(OcMailboxWaitReady(1), kOcMailboxTimeout);
    EXPECT_TRUE(MailboxAccesses().empty());
}

TEST_F(OcMailboxTransaction, StatusesOfEveryOutcome) {
    struct Case {
        const char* name;
        uint32_t type;
        // Busy before the request uses up the polls before anything is written. Busy for ever
        // accepts the request and then never finishes. Both end in a timeout, and the written
        // column tells them apart.
        bool busyBefore, busyForever;
        OcReadbackJitter jitter;
        // Zero plants no fault; any other value is what the board answers as completion code.
        uint8_t completionFault;
        uint32_t status;
        bool written;         // the request reached the register
        bool outputsWritten;  // completion and data were written
        uint32_t completion;
    };
    // The two read-backs count as unstable only when both halves differ. A change in one half
    // alone still succeeds. A completion code is no transaction failure either: the status stays
    // success and the code is passed on in its own output.
    const Case cases[] = {
        {"ok", 2, false, false, OcReadbackJitter::kNone, 0, kOcMailboxSuccess, true, true, 0},
        {"other type", 1, false, false, OcReadbackJitter::kNone, 0, kOcMailboxUnsupportedType,
         false, false, 0},
        {"busy before", 2, true, false, OcReadbackJitter::kNone, 0, kOcMailboxTimeout, false, false,
         0},
        {"busy for ever", 2, false, true, OcReadbackJitter::kNone, 0, kOcMailboxTimeout, true,
         false, 0},
        {"both halves unstable", 2, false, false, OcReadbackJitter::kBothHalves, 0,
         kOcMailboxUnstable, true, false, 0},
        {"data half changes", 2, false, false, OcReadbackJitter::kDataHalf, 0, kOcMailboxSuccess,
         true, true, 0},
        {"command half changes", 2, false, false, OcReadbackJitter::kCommandHalf, 0,
         kOcMailboxSuccess, true, true, 0},
        {"completion code", 2, false, false, OcReadbackJitter::kNone, 0x7, kOcMailboxSuccess, true,
         true, 0x7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board::OcMailboxFaults& f = Mailbox().Faults();
        // The board lives through the whole loop, so faults from the row before have to be cleared
        // first.
        f = {};
        f.busyBeforeCommand = c.busyBefore;
        f.busyForever = c.busyForever;
        f.jitter = c.jitter;
        // Completion faults are keyed by the command byte, so this one hits the 0x10 read issued
        // below.
        if (c.completionFault) f.completionCodes[0x10] = c.completionFault;
        Mailbox().SetVfWord(0, 0x36);
        GetAccessLog().Clear();
        uint32_t data = 0, completion = 0xEE;
        EXPECT_EQ(OcMailboxRead(c.type, 0x10, &data, &completion), c.status);
        // At most one write: the request is not sent again after a timeout or an unstable answer.
        EXPECT_EQ(Writes(), c.written ? 1u : 0u);
        if (c.outputsWritten) {
            EXPECT_EQ(completion, c.completion);
            // The first read-back is taken; with a changing data half it differs from the
            // second one in bit 0.
            const uint32_t firstReadBack = c.jitter == OcReadbackJitter::kDataHalf ? 0x37 : 0x36;
            // Under a completion code the data word is left open, so it is not compared.
            if (!c.completionFault) {
                EXPECT_EQ(data, firstReadBack);
            }
        } else {
            // On failure both outputs keep what the caller put in them, so a caller must not take
            // them for an answer.
            EXPECT_EQ(completion, 0xEEu);
            EXPECT_EQ(data, 0u);
        }
        if (c.busyBefore) {
            // Each poll is one read. With no request and no read-back following, the log holds
            // exactly the poll limit.
            EXPECT_EQ(MailboxAccesses().size(), size_t{kOcMailboxPolls});
        }
        if (c.type != 2) {
            // An unsupported type is refused before the register is even polled.
            EXPECT_TRUE(MailboxAccesses().empty());
        }
        // With the fault gone the mailbox answers again (a stuck request finishes first).
        f = {};
        uint32_t again = 0, completion2 = 0xEE;
        EXPECT_EQ(OcMailboxRead(2, 0x10, &again, &completion2), kOcMailboxSuccess);
        EXPECT_EQ(completion2, 0u);
    }
}

TEST_F(OcMailboxTransaction, RequestsCarryTheRecordFields) {
    VfItem vf = {};
    vf.VfSettings = {47, 1, 1200, -50};
    vf.Domain = 2;
    uint32_t completion = 0xEE;
    GetAccessLog().Clear();
    ASSERT_EQ(SetVfSettings(vf, &completion), kOcMailboxSuccess);
    ASSERT_EQ(completion, 0u);
    // 1200 mV = 1229 units; -50 mV = -51 units as 11 bits (0x7CD).
    const uint32_t word = 47 | 1229u << 8 | 1u << 20 | 0x7CDu << 21;
    EXPECT_EQ(MailboxAccesses()[1].value, kRun | uint64_t{0x0211} << 32 | word);
    EXPECT_EQ(Mailbox().VfWord(2), word);

    VfItem back = {};
    back.Domain = 2;
    ASSERT_EQ(GetVfSettings(&back, &completion), kOcMailboxSuccess);
    EXPECT_EQ(back.VfSettings.MaxOcRatio, 47);
    EXPECT_EQ(back.VfSettings.VoltageTargetMode, 1);
    EXPECT_EQ(back.VfSettings.VoltageTarget, 1200);
    EXPECT_EQ(back.VfSettings.VoltageOffset, -50);

    for (const OcDomainCapabilities c : {OcDomainCapabilities{60, true, false, true},
                                         OcDomainCapabilities{0x85, false, true, false}}) {
        OcCapabilities caps = {};
        caps.Domain = 1;
        Mailbox().SetCapabilities(1, c);
        ASSERT_EQ(GetOcCapabilities(&caps, &completion), kOcMailboxSuccess);
        EXPECT_EQ(caps.RatioLimit, c.ratioLimit);
        EXPECT_EQ(caps.RatioOcAllowed, c.ratioOcAllowed);
        EXPECT_EQ(caps.CapFlag9, c.capFlag9);
        EXPECT_EQ(caps.CapFlag10, c.capFlag10);
    }

    // Each FIVR bit on its own, both ways.
    struct Fivr {
        uint32_t word;
        uint8_t bit2, bit3;
    };
    for (const Fivr f : {Fivr{0x4, 1, 0}, Fivr{0x8, 0, 1}, Fivr{0xC, 1, 1}}) {
        SCOPED_TRACE(f.word);
        Mailbox().SetFivrWord(f.word);
        FivrConfig fivr = {};
        ASSERT_EQ(GetFivrConfig(&fivr, &completion), kOcMailboxSuccess);
        EXPECT_EQ(fivr.FivrBit2, f.bit2);
        EXPECT_EQ(fivr.FivrBit3, f.bit3);
        Mailbox().SetFivrWord(0);
        ASSERT_EQ(SetFivrConfig({f.bit2, f.bit3}, &completion), kOcMailboxSuccess);
        EXPECT_EQ(Mailbox().FivrWord(), f.word);
    }

    // The command half: the command in byte 0, param1 in byte 1, param2 in byte 2.
    struct Request {
        uint8_t command;
        const void* record;
        uint32_t commandHalf;
    };
    const OcCapabilities capsOfGraphics = {0x11, 1, 1, 1, 1};
    const VfItem vfOfL2 = {{0x22, 1, 900, 10}, 3, 5};
    const FivrConfig fivrOn = {1, 1};
    const Request requests[] = {
        {kOcCmdGetCapabilities, &capsOfGraphics, 0x000101},
        {kOcCmdGetVfSettings, &vfOfL2, 0x030510},
        {kOcCmdGetFivrConfig, &fivrOn, 0x000014},
        {kOcCmdSetFivrConfig, &fivrOn, 0x000015},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(int{r.command});
        uint32_t data = 0x1234, command = 0x5678;
        OcBuildRequest(r.record, r.command, &data, &command);
        EXPECT_EQ(command, r.commandHalf);
        EXPECT_EQ(data, r.command == kOcCmdSetFivrConfig ? 0xCu : 0u);
    }
    uint32_t data = 0x1234, command = 0x5678;
    OcBuildRequest(&fivrOn, 0x22, &data, &command);
    EXPECT_EQ(data | command, 0u);
}

TEST_F(OcMailboxTransaction, TypedReadsLeaveTheirRecordsOnFailure) {
    Mailbox().Faults().completionCodes[0x10] = 0x3;
    Mailbox().Faults().completionCodes[0x01] = 0x3;
    Mailbox().Faults().completionCodes[0x14] = 0x3;
    VfItem vf = {};
    // Nonzero contents in all three records make an overwrite by a failed read visible.
    vf.VfSettings = {1, 1, 2, 3};
    OcCapabilities caps = {9, 1, 1, 1, 0};
    FivrConfig fivr = {1, 1};
    uint32_t completion = 0;
    // The return value speaks only for the transaction, which went through. The refusal is in the
    // completion code, so callers have to check both before they use the record.
    EXPECT_EQ(GetVfSettings(&vf, &completion), kOcMailboxSuccess);
    EXPECT_EQ(completion, 0x3u);
    EXPECT_EQ(GetOcCapabilities(&caps, &completion), kOcMailboxSuccess);
    EXPECT_EQ(GetFivrConfig(&fivr, &completion), kOcMailboxSuccess);
    EXPECT_EQ(vf.VfSettings.MaxOcRatio, 1);
    EXPECT_EQ(vf.VfSettings.VoltageOffset, 3);
    EXPECT_EQ(caps.RatioLimit, 9);
    EXPECT_EQ(fivr.FivrBit3, 1);
}

TEST(OcVoltageConversion, MillivoltsToUnitsAndBackAtTheEdges) {
    struct Target {
        uint16_t millivolts, units, back;
    };
    const Target targets[] = {
        {0, 0, 0},
        {1, 1, 1},
        {250, 0x100, 250},
        {700, 717, 700},
        {1200, 0x4CD, 1200},
        {1920, 0x7AE, 1920},
        {3999, 0xFFF, 3999},
        {4000, 0xFFF, 3999},  // clamped to the 12-bit field instead of wrapping to no target
        {65535, 0xFFF, 3999},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.millivolts);
        uint16_t units = 0xAAAA, back = 0xAAAA;
        OcConvertTarget(t.millivolts, &units, 0);
        EXPECT_EQ(units, t.units);
        OcConvertTarget(units, &back, 1);
        EXPECT_EQ(back, t.back);
    }
    struct Offset {
        int16_t millivolts;
        uint16_t field;  // the 11 bits the word carries
        int16_t back;
    };
    const Offset offsets[] = {
        {0, 0, 0},
        {-1, 0x7FF, -1},
        {-100, 0x79A, -100},
        {-999, 0x401, -999},
        {999, 0x3FF, 999},
        {-1000, 0x400, -1000},
        {1000, 0x3FF, 999},  // +1000 mV does not fit;
                             // clamped rather than read
                             // as -1000
        {5000, 0x3FF, 999},
        {-5000, 0x400, -1000},
        {-32767, 0x400, -1000},
        {-32768, 0x400, -1000},  // no 16-bit magnitude, saturates all the same
    };
    for (const Offset& o : offsets) {
        SCOPED_TRACE(o.millivolts);
        int16_t units = 0x2AAA, back = 0x2AAA;
        OcConvertOffset(o.millivolts, &units, 0);
        EXPECT_EQ(static_cast<uint16_t>(units) & 0x7FF, o.field);
        if (o.field == 0x400) {
            EXPECT_EQ(units, -1024);
        }
        OcConvertOffset(static_cast<int16_t>(o.field), &back, 1);
        EXPECT_EQ(back, o.back);
    }
    // Every millivolt a voltage item can ask for comes back unchanged.
    for (int mv = 1; mv <= 1920; ++mv) {
        uint16_t units = 0, back = 0;
        OcConvertTarget(static_cast<uint16_t>(mv), &units, 0);
        OcConvertTarget(units, &back, 1);
        ASSERT_EQ(back, mv);
    }
    for (int mv = -999; mv <= 999; ++mv) {
        int16_t units = 0, back = 0;
        OcConvertOffset(static_cast<int16_t>(mv), &units, 0);
        OcConvertOffset(static_cast<int16_t>(units & 0x7FF), &back, 1);
        ASSERT_EQ(back, mv);
    }
    // Another direction leaves a target output alone and clears an offset output.
    uint16_t target = 77;
    int16_t offset = 77;
    OcConvertTarget(100, &target, 2);
    OcConvertOffset(100, &offset, 2);
    EXPECT_EQ(target, 77);
    EXPECT_EQ(offset, 0);
}

}  // namespace
