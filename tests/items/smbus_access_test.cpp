// SMBus host access against the board's controller and its slaves: the exact port sequence of
// a transaction, every status and fault, the semaphore, and the block wrappers.
#include "items/platform/smbus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "board/profile/smbus_part.h"
#include "support/board_fixture.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

using board::Access;
using board::AccessKind;
using board::SmbusFault;

constexpr uint16_t kBase = 0xEFA0;
constexpr uint32_t kInvalidParameter = 0x80000002;
constexpr uint32_t kDeviceError = 0x80000007;
constexpr uint8_t kTestAddress = 0x50;

// A slave whose block reads answer the counts a test scripts (then its default length), and
// that records the commands of its block transfers.
class ScriptedSlave : public board::SmbusRegisterSlave {
  public:
    std::vector<uint8_t> ReadBlock(uint8_t command) override {
        commands.push_back(command);
        if (!counts.empty()) {
            SetBlockReadLength(counts.front());
            counts.pop_front();
        }
        return SmbusRegisterSlave::ReadBlock(command);
    }
    void WriteBlock(uint8_t command, const std::vector<uint8_t>& bytes) override {
        commands.push_back(command);
        SmbusRegisterSlave::WriteBlock(command, bytes);
    }
    bool Acknowledges(uint8_t, bool read) override { return !read || acknowledgeReads; }

    std::deque<unsigned> counts;
    std::vector<uint8_t> commands;
    bool acknowledgeReads = true;
};

class SmbusAccess : public bsp_test::BoardTest {
  protected:
    SmbusAccess() {
        ForgetSmbusBase();
        Controller().AttachSlave(kTestAddress, &slave_);
        for (unsigned i = 0; i < 256; ++i) slave_.SetReg(uint8_t(i), uint8_t(i ^ 0xA5));
    }
    ~SmbusAccess() override { Controller().AttachSlave(kTestAddress, nullptr); }
    void TearDown() override {
        EXPECT_FALSE(Controller().InUse()) << "the semaphore was not released";
        EXPECT_EQ(Driver().LiveMappings(), 0u);
    }

    board::SmbusPart& GetPart() { return *board::SmbusPart::Of(GetBoard()); }
    board::SmbusController& Controller() { return GetPart().Controller(); }
    board::SmbusRegisterSlave& Vrm() { return GetPart().Vrm(); }

    // Port writes to the controller, relative to its base.
    std::vector<std::pair<uint16_t, uint8_t>> ControllerWrites() {
        std::vector<std::pair<uint16_t, uint8_t>> out;
        for (const Access& a : GetAccessLog().Only(AccessKind::kPortWrite)) {
            if (a.address >= kBase && a.address < kBase + 0x20)
                out.emplace_back(uint16_t(a.address - kBase), uint8_t(a.value));
        }
        return out;
    }
    size_t PortAccesses() {
        return GetAccessLog().Only(AccessKind::kPortRead).size() +
               GetAccessLog().Only(AccessKind::kPortWrite).size();
    }
    size_t StatusReads() {
        size_t n = 0;
        for (const Access& a : GetAccessLog().Only(AccessKind::kPortRead)) n += a.address == kBase;
        return n;
    }

    ScriptedSlave slave_;
};

TEST_F(SmbusAccess, ByteWriteIsOneTransactionFromClaimToRelease) {
    EXPECT_EQ(SmbusWriteByte(0x20, 13, 0x5A), 0u);
    EXPECT_EQ(Vrm().Reg(13), 0x5A);
    using W = std::pair<uint16_t, uint8_t>;
    EXPECT_EQ(ControllerWrites(), (std::vector<W>{{0x00, 0xBF},   // clear every status bit
                                                  {0x03, 13},     // command
                                                  {0x04, 0x40},   // 0x20 << 1, write
                                                  {0x05, 0x5A},   // data 0
                                                  {0x02, 0x08},   // byte data protocol
                                                  {0x02, 0x48},   // ... and start
                                                  {0x00, 0xBF},   // finish
                                                  {0x0D, 0x00},   // auxiliary bit 0 cleared
                                                  {0x00, 0x40}}));  // semaphore released
}

TEST_F(SmbusAccess, ReadsAddressTheDeviceForReadingAndFillOnlyTheirOwnBytes) {
    Vrm().SetReg(14, 0x77);
    EXPECT_EQ(SmbusReadByte(0x20, 14), 0x77u);
    EXPECT_EQ(ControllerWrites()[2], (std::pair<uint16_t, uint8_t>{0x04, 0x41}));

    uint8_t buffer[3] = {0, 0xEE, 0xEE};
    uint32_t length = 1;
    EXPECT_EQ(SmbusExecute(kBase, 0x20, 14, kSmbusReadByte, &length, buffer), 0u);
    EXPECT_EQ(buffer[0], 0x77);
    EXPECT_EQ(buffer[1], 0xEE);  // one byte into a one-byte buffer
    // A word does not fit one byte: refused before the controller is touched.
    GetAccessLog().Clear();
    EXPECT_EQ(SmbusExecute(kBase, 0x20, 14, kSmbusReadWord, &length, buffer), kInvalidParameter);
    EXPECT_EQ(PortAccesses(), 0u);

    Vrm().SetReg(0x30, 0x34);
    Vrm().SetReg(0x31, 0x12);
    EXPECT_EQ(SmbusReadWord(0x20, 0x30), 0x1234u);
    EXPECT_EQ(SmbusWriteWord(0x20, 0x40, 0xBEEF), 0u);
    EXPECT_EQ(Vrm().Reg(0x40), 0xEF);
    EXPECT_EQ(Vrm().Reg(0x41), 0xBE);
}

TEST_F(SmbusAccess, LengthsAndOperationCodesOutsideTheTableTouchNoPort) {
    uint8_t buffer[40] = {};
    uint32_t length = 0;
    EXPECT_EQ(SmbusExecute(kBase, 0x20, 1, kSmbusWriteByte, &length, buffer), kInvalidParameter);
    length = 0x100;  // only the low byte counts
    EXPECT_EQ(SmbusExecute(kBase, 0x20, 1, kSmbusWriteByte, &length, buffer), kInvalidParameter);
    length = 1;
    EXPECT_EQ(SmbusExecute(kBase, 0x20, 1, 2, &length, buffer), 1u);  // receive byte
    EXPECT_EQ(SmbusExecute(kBase, 0x20, 1, 10, &length, buffer), 1u);
    EXPECT_EQ(PortAccesses(), 0u);

    for (unsigned i = 0; i < 40; ++i) buffer[i] = uint8_t(i + 1);
    length = 40;  // taken as 32
    EXPECT_EQ(SmbusExecute(kBase, kTestAddress, 0x80, kSmbusWriteBlock, &length, buffer), 0u);
    EXPECT_EQ(length, 32u);
    EXPECT_EQ(slave_.Reg(0x80 + 31), 32);
    EXPECT_EQ(slave_.Reg(0x80 + 32), uint8_t((0x80 + 32) ^ 0xA5));
}

TEST_F(SmbusAccess, ErrorStatusesFailTheTransactionAndStillReleaseTheController) {
    struct Case {
        const char* name;
        SmbusFault fault;
        uint8_t address;
    };
    const Case cases[] = {
        {"device error (NACK)", SmbusFault::kNack, 0x20},
        {"bus error", SmbusFault::kBusError, 0x20},
        {"failed", SmbusFault::kFailed, 0x20},
        {"never done", SmbusFault::kNeverDone, 0x20},
        {"no device at the address", SmbusFault::kNone, 0x33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Controller().SetFault(c.fault);
        Vrm().SetReg(0x07, 0x11);
        EXPECT_EQ(SmbusWriteByte(c.address, 0x07, 0x22), kDeviceError);
        EXPECT_EQ(Vrm().Reg(0x07), 0x11);
        EXPECT_TRUE(SmbusByteFailed(SmbusReadByte(c.address, 0x07)));
        EXPECT_FALSE(Controller().InUse());
        EXPECT_EQ(ControllerWrites().back(), (std::pair<uint16_t, uint8_t>{0x00, 0x40}));
        Controller().SetFault(SmbusFault::kNone);
        EXPECT_EQ(SmbusReadByte(0x20, 0x07), 0x11u);  // the next transaction works
    }
}

TEST_F(SmbusAccess, DoneWithADeviceErrorIsAFailure) {
    // Status 0x06: the done bit and the device error together.
    Controller().SetStatusFilter([](uint8_t s) { return s & 0x02 ? uint8_t(s | 0x04) : s; });
    EXPECT_TRUE(SmbusByteFailed(SmbusReadByte(0x20, 0x07)));
    Controller().SetStatusFilter(nullptr);
}

TEST_F(SmbusAccess, AControllerAnotherAgentHoldsIsLeftAlone) {
    Controller().SetFault(SmbusFault::kInUseHeld);
    Vrm().SetReg(0x14, 0xC9);
    const uint64_t before = GetMachine().Clock().NowMs();
    EXPECT_EQ(SmbusWriteByte(0x20, 0x14, 0x10), kDeviceError);
    EXPECT_EQ(Vrm().Reg(0x14), 0xC9);
    EXPECT_EQ(StatusReads(), 1001u);  // the first read and one after each of 1000 waits
    EXPECT_GE(GetMachine().Clock().NowMs() - before, 1000u);
    // Nothing was written: neither the status clear nor the release of the other's semaphore.
    EXPECT_TRUE(ControllerWrites().empty());
    Controller().SetFault(SmbusFault::kNone);
}

TEST_F(SmbusAccess, NoControllerMeansNoPortAccessAtAll) {
    GetPart().SetPresent(false);
    EXPECT_TRUE(SmbusByteFailed(SmbusReadByte(0x20, 0x14)));
    EXPECT_EQ(SmbusWriteByte(0x20, 0x14, 0), kDeviceError);
    EXPECT_EQ(PortAccesses(), 0u);  // base 0 would have driven the DMA ports
    uint8_t byte = 0;
    uint32_t length = 1;
    EXPECT_EQ(SmbusExecute(0, 0x20, 0x14, kSmbusWriteByte, &length, &byte), kDeviceError);
    EXPECT_EQ(PortAccesses(), 0u);
    GetPart().SetPresent(true);
    EXPECT_EQ(SmbusReadByte(0x20, 0x14), Vrm().Reg(0x14));  // a missing base is not kept
}

TEST_F(SmbusAccess, AnUnmappableConfigurationSpaceIsAFailureNotACrash) {
    Driver().SetMapFilter([](uint64_t physical, uint64_t) { return physical != 0xC0000000; });
    EXPECT_EQ(GetSmbusBase(), 0u);
    EXPECT_TRUE(SmbusByteFailed(SmbusReadByte(0x20, 0x14)));
    Driver().SetMapFilter(nullptr);
    EXPECT_EQ(GetSmbusBase(), kBase);
}

TEST_F(SmbusAccess, BlockReadsFollowTheDeviceCountsAcrossChunks) {
    slave_.counts = {31, 31, 8};
    uint8_t buffer[71];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    EXPECT_EQ(SmbusReadBlock(kTestAddress, 0x10, 70, buffer), 0u);
    EXPECT_EQ(slave_.commands, (std::vector<uint8_t>{0x10, 0x2F, 0x4E}));
    for (unsigned i = 0; i < 70; ++i) ASSERT_EQ(buffer[i], uint8_t((0x10 + i) ^ 0xA5)) << i;
    EXPECT_EQ(buffer[70], 0xEE);

    // A device that answers fewer bytes moves the next chunk's command on by what it gave.
    slave_.commands.clear();
    slave_.counts = {5, 31, 26};
    EXPECT_EQ(SmbusReadBlock(kTestAddress, 0x10, 62, buffer), 0u);
    EXPECT_EQ(slave_.commands, (std::vector<uint8_t>{0x10, 0x15, 0x34}));
    EXPECT_EQ(buffer[61], uint8_t((0x10 + 61) ^ 0xA5));
}

TEST_F(SmbusAccess, BlockCountsTheBufferCannotTakeFailWithoutWritingPastIt) {
    struct Case {
        const char* name;
        std::deque<unsigned> counts;
        uint32_t length;
        size_t chunks;  // block reads issued before the wrapper stopped
    };
    const Case cases[] = {
        {"count 0", {0}, 8, 1},
        {"count above 32", {40}, 31, 1},
        {"count above the caller's length", {31, 31, 31}, 70, 3},
        {"a failed chunk before a good one", {31, 0, 31}, 93, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slave_.commands.clear();
        slave_.counts = c.counts;
        std::vector<uint8_t> buffer(c.length + 16, 0xEE);
        EXPECT_EQ(SmbusReadBlock(kTestAddress, 0x10, c.length, buffer.data()), kDeviceError);
        EXPECT_EQ(slave_.commands.size(), c.chunks);
        for (size_t i = c.length; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
        EXPECT_FALSE(Controller().InUse());
    }
    // The controller answers a count of its own (a misbehaving device): the same rule holds.
    Controller().SetFault(SmbusFault::kBlockCount);
    Controller().SetBlockCountAnswer(33);
    uint8_t small[40];
    std::fill(std::begin(small), std::end(small), 0xEE);
    uint32_t length = 32;
    EXPECT_EQ(SmbusExecute(kBase, kTestAddress, 0, kSmbusReadBlock, &length, small), kDeviceError);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(small[0], 0xEE);
    Controller().SetFault(SmbusFault::kNone);
}

TEST_F(SmbusAccess, BlockWritesSendEveryChunkAtItsCommand) {
    std::vector<uint8_t> data(40);
    for (unsigned i = 0; i < data.size(); ++i) data[i] = uint8_t(0x60 + i);
    EXPECT_EQ(SmbusWriteBlock(kTestAddress, 0x40, 40, data.data()), 0u);
    EXPECT_EQ(slave_.commands, (std::vector<uint8_t>{0x40, 0x5F}));
    for (unsigned i = 0; i < 40; ++i) ASSERT_EQ(slave_.Reg(uint8_t(0x40 + i)), data[i]) << i;
    EXPECT_EQ(SmbusWriteBlock(kTestAddress, 0x40, 0, data.data()), kInvalidParameter);
    // The port sequence of one short block: count and first byte before the start, port 0x406
    // between the two control writes, then one byte per byte-done handshake.
    GetAccessLog().Clear();
    EXPECT_EQ(SmbusWriteBlock(kTestAddress, 0x90, 2, data.data()), 0u);
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    for (const Access& a : GetAccessLog().Only(AccessKind::kPortWrite)) {
        if (a.address != 0xED) writes.emplace_back(uint16_t(a.address), uint8_t(a.value));
    }
    using W = std::pair<uint16_t, uint8_t>;
    EXPECT_EQ(writes, (std::vector<W>{{kBase + 0, 0xBF}, {kBase + 3, 0x90}, {kBase + 4, 0xA0},
                                      {kBase + 5, 2}, {kBase + 7, 0x60}, {kBase + 2, 0x14},
                                      {0x406, 2}, {kBase + 2, 0x54}, {kBase + 7, 0x61},
                                      {kBase + 0, 0x80}, {kBase + 0, 0x80}, {kBase + 0, 0xBF},
                                      {kBase + 0xD, 0}, {kBase + 0, 0x40}}));
}

TEST_F(SmbusAccess, AByteThatNeverCompletesEndsTheBlockWithAnError) {
    slave_.counts = {8};
    // Status reads 1-2 claim, 3-4 see the transaction done, 5 the first byte; from then on the
    // controller never reports another byte.
    size_t statusSeen = 0;
    Controller().SetStatusFilter([&statusSeen](uint8_t s) {
        return ++statusSeen > 5 ? uint8_t(s & ~0x80) : s;
    });
    uint8_t buffer[8] = {};
    uint32_t length = 8;
    EXPECT_EQ(SmbusExecute(kBase, kTestAddress, 0, kSmbusReadBlock, &length, buffer),
              kDeviceError);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buffer[0], 0xA5);  // the byte that came
    EXPECT_GE(statusSeen, 5 + kSmbusDonePolls);  // the wait gave up at its bound
    Controller().SetStatusFilter(nullptr);
}

}  // namespace
