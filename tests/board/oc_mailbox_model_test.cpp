// The processor's overclocking mailbox as the board plays it: the busy time, what each command
// answers and keeps, the faults a test switches on, and the state kept between runs.
#include <gtest/gtest.h>

#include <fstream>

#include "board/devices/oc_mailbox.h"
#include "board/profile/board.h"
#include "board/profile/cpu_tuning_profile.h"
#include "board/profile/oc_mailbox_part.h"
#include "support/board_fixture.h"

namespace {

namespace fs = std::filesystem;

// Drives the mailbox through its register, MSR 0x150, and checks it from two sides: the answers
// read back there and the words the model object holds. A request is one write with the run bit
// set; reads then show that bit until the busy time is used up, and after that the answer. Faults
// are switched on in the model between requests. The last two tests build boards of their own, to
// check what survives a save and that the default processor profile leaves the compared registers
// as they were.
constexpr uint64_t kRun = uint64_t{1} << 63;

// The command goes in bits 32 to 39, the domain in bits 40 to 47 and the data in the low half:
// Request(0x10, 2, 0) is 0x8000021000000000. Both bytes are widened to 64 bits first, because
// shifting a 32-bit value by 32 or more is undefined.
uint64_t Request(uint8_t command, uint8_t domain, uint32_t data) {
    return kRun | uint64_t{command} << 32 | uint64_t{domain} << 40 | data;
}

class OcMailboxModel : public bsp_test::BoardTest {
  protected:
    board::OcMailbox& Mailbox() { return *board::OcMailboxPart::Of(GetBoard()); }
    uint64_t Read() { return GetMachine().MsrRead(0x150); }
    // Sends a request and reads until the busy bit clears; the answer.
    uint64_t Send(uint64_t request) {
        GetMachine().MsrWrite(0x150, request);
        // The limit keeps a mailbox that stays busy from hanging the test. After 100 busy reads
        // the caller gets whatever the next read returns, run bit included.
        for (int i = 0; i < 100; ++i) {
            const uint64_t v = Read();
            if (!(v & kRun)) return v;
        }
        return Read();
    }
};

TEST_F(OcMailboxModel, StaysBusyForTheSetNumberOfPollsThenAnswers) {
    Mailbox().SetBusyPolls(3);
    GetMachine().MsrWrite(0x150, Request(0x10, 2, 0));
    // With three busy polls, reads one to three show the run bit and the fourth carries the
    // answer.
    for (int i = 0; i < 3; ++i) EXPECT_NE(Read() & kRun, 0u) << i;
    // A request while busy is not taken.
    GetMachine().MsrWrite(0x150, Request(0x11, 2, 0x99));
    const uint64_t answer = Read();
    EXPECT_EQ(answer, uint64_t{0x0200} << 32 | 47);  // domain kept, completion 0, word
    // Had the second write been taken, there would be two requests and domain 2 would hold 0x99.
    EXPECT_EQ(Mailbox().Requests().size(), 1u);
    EXPECT_EQ(Mailbox().VfWord(2), 47u);
    // A write without the run bit is no request either.
    GetMachine().MsrWrite(0x150, uint64_t{0x11} << 32 | 5);
    EXPECT_EQ(Read(), answer);
}

TEST_F(OcMailboxModel, AnswersPerCommandAndDomain) {
    Mailbox().SetBusyPolls(0);
    struct Case {
        const char* name;
        uint64_t request;
        uint8_t completion;
        uint32_t data;
    };
    // In an answer the completion code stands where the request had its command byte. The unknown
    // command also hands back the data it was sent, 7, which tells its answer apart from a zeroed
    // one.
    const Case cases[] = {
        {"core capabilities", Request(0x01, 0, 0), 0, 85 | 1u << 8},
        {"graphics capabilities", Request(0x01, 1, 0), 0, 60 | 1u << 8},
        {"system agent capabilities", Request(0x01, 4, 0), 0, 1u << 8},
        {"domain 3 is not served", Request(0x01, 3, 0), board::OcMailbox::kInvalidDomain, 0},
        {"domain 6 is not served", Request(0x10, 6, 0), board::OcMailbox::kInvalidDomain, 0},
        {"core word", Request(0x10, 0, 0), 0, 54},
        {"FIVR word", Request(0x14, 0, 0), 0, 0x8},
        {"unknown command", Request(0x42, 0, 7), board::OcMailbox::kInvalidCommand, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t answer = Send(c.request);
        EXPECT_EQ(answer >> 32 & 0xFF, c.completion);
        EXPECT_EQ(static_cast<uint32_t>(answer), c.data);
    }
    // Commands 0x11 and 0x15 store a word, so their effect is checked on the model and not on the
    // answer.
    Send(Request(0x11, 5, 0x1234));
    EXPECT_EQ(Mailbox().VfWord(5), 0x1234u);
    Send(Request(0x15, 0, 0x4));
    EXPECT_EQ(Mailbox().FivrWord(), 0x4u);
}

TEST_F(OcMailboxModel, TheAvxWordIsReadWithDataZeroAndWrittenWithAnyOther) {
    EXPECT_EQ(static_cast<uint32_t>(Send(Request(0x1A, 0, 0))), 3u << 5 | 1);
    // 17u << 5 | 1 is 0x221: the offset starts at bit 5, and bit 0 is the fixed bit.
    EXPECT_EQ(static_cast<uint32_t>(Send(Request(0x1A, 0, 17u << 5 | 1))), 17u << 5 | 1);
    EXPECT_EQ(Mailbox().AvxWord(), 17u << 5 | 1);
    // Clearing the offset keeps the fixed bit, so that write is still not a read.
    Send(Request(0x1A, 0, 1));
    EXPECT_EQ(static_cast<uint32_t>(Send(Request(0x1A, 0, 0))), 1u);
}

TEST_F(OcMailboxModel, FaultsShowOnTheRegister) {
    Mailbox().SetBusyPolls(0);
    Mailbox().Faults().busyBeforeCommand = true;
    EXPECT_NE(Read() & kRun, 0u);
    GetMachine().MsrWrite(0x150, Request(0x11, 0, 0x77));
    EXPECT_TRUE(Mailbox().Requests().empty());
    Mailbox().Faults() = {};

    Mailbox().Faults().completionCodes[0x11] = 0x1F;
    const uint64_t refused = Send(Request(0x11, 0, 0x77));
    EXPECT_EQ(refused >> 32 & 0xFF, 0x1Fu);
    EXPECT_EQ(Mailbox().VfWord(0), 54u);  // a refused command changes nothing
    Mailbox().Faults() = {};

    Mailbox().Faults().busyForever = true;
    GetMachine().MsrWrite(0x150, Request(0x10, 0, 0));
    for (int i = 0; i < 50; ++i) ASSERT_NE(Read() & kRun, 0u);
    // Clearing the faults releases the pending request. With zero busy polls the very next read
    // already has the answer.
    Mailbox().Faults() = {};
    EXPECT_EQ(Read() & kRun, 0u);

    using J = board::OcReadbackJitter;
    const std::pair<J, uint64_t> jitters[] = {{J::kNone, 0},
                                              {J::kDataHalf, 1},
                                              {J::kCommandHalf, uint64_t{1} << 48},
                                              {J::kBothHalves, uint64_t{1} << 48 | 1}};
    for (const auto& [jitter, difference] : jitters) {
        Mailbox().Faults().jitter = jitter;
        const uint64_t first = Send(Request(0x10, 0, 0));
        const uint64_t second = Read();
        // The exclusive or leaves only the bits that changed between two reads of one answer: bit
        // 0 in the data half, and bit 48 in the command half, which lies above the completion and
        // domain bytes.
        EXPECT_EQ(first ^ second, difference) << static_cast<int>(jitter);
        EXPECT_EQ(second & kRun, 0u);
        EXPECT_EQ(second >> 32 & 0xFF, 0u);  // the completion code never changes
    }
}

TEST(OcMailboxState, WhatTheProcessorHoldsIsKeptInTheBoardStateDirectory) {
    bsp_test::TempDir tmp;
    const fs::path dir = tmp.Path() / "board";
    std::string error;
    {
        auto first = board::Board::Open(dir, error);
        ASSERT_NE(first, nullptr) << error;
        board::OcMailbox& m = *board::OcMailboxPart::Of(*first);
        first->GetMachine().MsrWrite(0x150, Request(0x11, 2, 0xABCD));
        for (int i = 0; i < 10; ++i) first->GetMachine().MsrRead(0x150);
        m.SetFivrWord(0x4);
        // The word is set without bit 0 but comes back after reopening as 9u << 5 | 1, or 0x121,
        // since the fixed bit is held set.
        m.SetAvxWord(9u << 5);
        m.SetBusyPolls(7);
        first->GetMachine().Memory().Write8(0xFEDC5994, 33);
        ASSERT_TRUE(first->Save(error)) << error;
    }
    auto second = board::Board::Open(dir, error);
    ASSERT_NE(second, nullptr) << error;
    board::OcMailbox& m = *board::OcMailboxPart::Of(*second);
    EXPECT_EQ(m.VfWord(2), 0xABCDu);
    EXPECT_EQ(m.VfWord(0), 54u);
    EXPECT_EQ(m.FivrWord(), 0x4u);
    EXPECT_EQ(m.AvxWord(), 9u << 5 | 1);
    EXPECT_EQ(m.BusyPolls(), 7u);
    EXPECT_EQ(m.Capabilities(0), (board::OcDomainCapabilities{85, true, false, false}));
    EXPECT_EQ(second->GetMachine().Memory().Read8(0xFEDC5994), 33);
    second.reset();  // one board holds its state directory at a time

    std::ofstream(dir / "oc-mailbox.bin", std::ios::binary) << "short";
    EXPECT_EQ(board::Board::Open(dir, error), nullptr);
    EXPECT_NE(error.find("oc-mailbox"), std::string::npos) << error;
}

TEST(CpuTuningProfileDefaults, AreTheBuiltInBoardsProcessor) {
    board::Board plain;
    board::Board applied;
    board::ApplyCpuTuningProfile(applied, board::CpuTuningProfile{});
    EXPECT_EQ(applied.GetMachine().Cpu().Msrs(), plain.GetMachine().Cpu().Msrs());
    for (uint32_t leaf : {0x01u, 0x06u, 0x07u, 0x0Bu, 0x1Fu}) {
        for (uint32_t sub : {0u, 1u}) {
            EXPECT_EQ(applied.GetMachine().Cpu().Cpuid(leaf, sub),
                      plain.GetMachine().Cpu().Cpuid(leaf, sub))
                << leaf << "." << sub;
        }
    }
    EXPECT_EQ(applied.Pci().Find(0, 2, 0)->Read16(0), plain.Pci().Find(0, 2, 0)->Read16(0));
    EXPECT_EQ(applied.Pci().Find(0, 0, 0)->Read32(0x50), plain.Pci().Find(0, 0, 0)->Read32(0x50));

    // Applied to the same board again, so this also covers taking away what the first profile put
    // there. Device 2 must still be found, but it reads as all ones.
    board::CpuTuningProfile none;
    none.graphicsPresent = false;
    none.efficientCores = 0;
    board::ApplyCpuTuningProfile(applied, none);
    EXPECT_EQ(applied.Pci().Find(0, 2, 0)->Read16(0), 0xFFFF);
    EXPECT_EQ(applied.GetMachine().Cpu().Msr(0x650), 0u);
    EXPECT_EQ(applied.GetMachine().Cpu().Cpuid(0x0B, 1).ebx, 16u);
    EXPECT_EQ(applied.GetMachine().Cpu().Cpuid(0x07, 0).edx & 0x8000, 0u);
}

}  // namespace
