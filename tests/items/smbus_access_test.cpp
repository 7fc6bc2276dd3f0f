// SMBus host access against the board's controller and its slaves: the exact port sequence of
// a transaction, every status and fault, the semaphore, and the block wrappers.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "board/profile/smbus_part.h"
#include "items/platform/hardware_access.h"
#include "items/platform/smbus.h"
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

// The registers each fixed protocol writes between the claim and the release; the auxiliary
// control register loses bit 0 alone.
TEST_F(SmbusAccess, EveryFixedProtocolWritesItsOwnRegisters) {
    using W = std::pair<uint16_t, uint8_t>;
    struct Case {
        const char* name;
        uint32_t operation, length;
        std::vector<W> transfer;  // from the command byte to the start
    };
    const Case cases[] = {
        {"send byte: the data byte is the command",
         kSmbusSendByte,
         1,
         {{0x03, 0x3C}, {0x04, 0x40}, {0x02, 0x04}, {0x02, 0x44}}},
        {"read byte", kSmbusReadByte, 1, {{0x03, 0x21}, {0x04, 0x41}, {0x02, 0x08}, {0x02, 0x48}}},
        {"write word",
         kSmbusWriteWord,
         2,
         {{0x03, 0x21}, {0x04, 0x40}, {0x05, 0x3C}, {0x06, 0x3D}, {0x02, 0x0C}, {0x02, 0x4C}}},
        {"read word", kSmbusReadWord, 2, {{0x03, 0x21}, {0x04, 0x41}, {0x02, 0x0C}, {0x02, 0x4C}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortWriteByte(kBase + kSmbusAuxControl, 0xFF);
        GetAccessLog().Clear();
        uint8_t buffer[2] = {0x3C, 0x3D};
        uint32_t length = c.length;
        EXPECT_EQ(SmbusExecute(kBase, 0x20, 0x21, c.operation, &length, buffer), 0u);
        std::vector<W> expected = {{0x00, 0xBF}};
        expected.insert(expected.end(), c.transfer.begin(), c.transfer.end());
        expected.insert(expected.end(), {{0x00, 0xBF}, {0x0D, 0xFE}, {0x00, 0x40}});
        EXPECT_EQ(ControllerWrites(), expected);
    }
}

// Status reads and I/O delay reads of a transaction that ends at once and of one that never
// ends: the done wait and the finish wait stop at their own bounds.
TEST_F(SmbusAccess, TheDoneAndFinishWaitsPollUpToTheirBounds) {
    struct Case {
        SmbusFault fault;
        size_t statusReads, delayReads;
    };
    Controller().SetPollsToComplete(3);
    for (const Case& c :
         {Case{SmbusFault::kNone, 2 + 3 + 1, 3},
          Case{SmbusFault::kNeverDone, 2 + kSmbusDonePolls + kSmbusFinishPolls, kSmbusDonePolls}}) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        Controller().SetFault(c.fault);
        GetAccessLog().Clear();
        SmbusWriteByte(0x20, 0x07, 0x22);
        EXPECT_EQ(StatusReads(), c.statusReads);
        size_t delayReads = 0;
        for (const Access& a : GetAccessLog().Only(AccessKind::kPortRead)) {
            delayReads += a.address == kSmbusIoDelayPort;
        }
        EXPECT_EQ(delayReads, c.delayReads);
        Controller().SetFault(SmbusFault::kNone);
    }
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
    for (const uint32_t operation : {kSmbusSendByte, kSmbusWriteBlock, kSmbusReadBlock}) {
        length = 0;
        EXPECT_EQ(SmbusExecute(kBase, 0x20, 1, operation, &length, buffer), kInvalidParameter);
    }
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
        // The result's upper bits, and the byte the buffer held: none.
        EXPECT_EQ(SmbusReadByte(c.address, 0x07), 0x80000000u);
        EXPECT_EQ(SmbusReadWord(c.address, 0x07), 0x80000000u);
        const uint8_t block[40] = {};
        EXPECT_EQ(SmbusWriteBlock(c.address, 0x07, 40, block), kDeviceError);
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
    const uint64_t waited = GetMachine().Clock().NowMs() - before;
    EXPECT_EQ(StatusReads(), 1001u);  // the first read and one after each of 1000 waits
    const uint64_t start = GetMachine().Clock().NowMs();
    DelayMs(1);
    EXPECT_EQ(waited, 1000 * (GetMachine().Clock().NowMs() - start));
    // Nothing was written: neither the status clear nor the release of the other's semaphore.
    EXPECT_TRUE(ControllerWrites().empty());
    // A block transfer that never started moved no bytes.
    uint8_t block[8] = {};
    uint32_t length = 8;
    EXPECT_EQ(SmbusExecute(kBase, kTestAddress, 0, kSmbusReadBlock, &length, block), kDeviceError);
    EXPECT_EQ(length, 0u);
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

// All ones: no function answers at 0:31.4, and nothing is driven at a base made of them.
TEST_F(SmbusAccess, AnAbsentFunctionGivesNoBase) {
    board::PciFunction* function = GetBoard().Pci().Find(0, 31, 4);
    ASSERT_NE(function, nullptr);
    const uint16_t saved = function->Read16(0x20);
    function->Write16(0x20, 0xFFFF);
    EXPECT_EQ(GetSmbusBase(), 0u);
    EXPECT_TRUE(SmbusByteFailed(SmbusReadByte(0x20, 0x14)));
    EXPECT_EQ(PortAccesses(), 0u);
    function->Write16(0x20, saved);
}

// The base is read once, through one 1 MiB window of the configuration space.
TEST_F(SmbusAccess, TheBaseIsLookedUpOnceAndKept) {
    std::vector<std::pair<uint64_t, uint64_t>> mappings;
    Driver().SetMapFilter([&mappings](uint64_t physical, uint64_t length) {
        mappings.emplace_back(physical, length);
        return true;
    });
    EXPECT_EQ(GetSmbusBase(), kBase);
    EXPECT_EQ(SmbusReadByte(0x20, 0x14), Vrm().Reg(0x14));
    Driver().SetMapFilter(nullptr);
    EXPECT_EQ(mappings, (std::vector<std::pair<uint64_t, uint64_t>>{{0xC0000000, 0x100000}}));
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

// One short block read: each byte is taken after its byte-done handshake (the status read is
// echoed to the I/O delay port), and the control register marks the last byte before its
// byte done is cleared.
TEST_F(SmbusAccess, BlockReadsMarkTheLastByte) {
    slave_.counts = {2};
    uint8_t buffer[2] = {};
    uint32_t length = 2;
    ASSERT_EQ(SmbusExecute(kBase, kTestAddress, 0x90, kSmbusReadBlock, &length, buffer), 0u);
    EXPECT_EQ(length, 2u);
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    for (const Access& a : GetAccessLog().Only(AccessKind::kPortWrite)) {
        writes.emplace_back(uint16_t(a.address), uint8_t(a.value));
    }
    using W = std::pair<uint16_t, uint8_t>;
    EXPECT_EQ(writes, (std::vector<W>{{kBase + 0, 0xBF},
                                      {kBase + 3, 0x90},
                                      {kBase + 4, 0xA1},
                                      {kBase + 2, 0x14},
                                      {0x406, 2},
                                      {kBase + 2, 0x54},
                                      {kSmbusIoDelayPort, 0xC0},
                                      {kBase + 0, 0x80},
                                      {kSmbusIoDelayPort, 0xC0},
                                      {kBase + 2, 0x34},
                                      {kBase + 0, 0x80},
                                      {kBase + 0, 0xBF},
                                      {kBase + 0xD, 0},
                                      {kBase + 0, 0x40}}));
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
    EXPECT_EQ(SmbusReadBlock(kTestAddress, 0x40, 0, data.data()), kInvalidParameter);
    slave_.counts = {1};
    EXPECT_EQ(SmbusReadBlock(kTestAddress, 0x40, 1, data.data()), 0u);
    EXPECT_EQ(data[0], 0x60);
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
    struct Case {
        const char* name;
        uint8_t clear, set;  // status bits hidden and shown after the first byte
        size_t handshakes;   // status reads echoed to the I/O delay port
    };
    const Case cases[] = {
        {"no byte done", 0x80, 0x00, 1 + kSmbusDonePolls},  // the wait gives up at its bound
        {"byte done with a device error", 0x00, 0x04, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slave_.counts = {8};
        // Status reads 1-2 claim, 3-4 see the transaction done, 5 the first byte.
        size_t statusSeen = 0;
        Controller().SetStatusFilter([&statusSeen, &c](uint8_t s) {
            return ++statusSeen > 5 ? uint8_t((s & ~c.clear) | c.set) : s;
        });
        uint8_t buffer[8] = {};
        uint32_t length = 8;
        GetAccessLog().Clear();
        EXPECT_EQ(SmbusExecute(kBase, kTestAddress, 0, kSmbusReadBlock, &length, buffer),
                  kDeviceError);
        Controller().SetStatusFilter(nullptr);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(buffer[0], 0xA5);  // the byte that came
        size_t handshakes = 0;
        for (const Access& a : GetAccessLog().Only(AccessKind::kPortWrite)) {
            handshakes += a.address == kSmbusIoDelayPort;
        }
        EXPECT_EQ(handshakes, c.handshakes);
    }

    // A block write stops at the byte whose handshake never comes: only the first byte, loaded
    // before the start, reaches the block data register.
    Controller().SetPollsToComplete(1);
    size_t statusSeen = 0;
    Controller().SetStatusFilter([&statusSeen](uint8_t s) {
        return ++statusSeen > 3 ? uint8_t(s & ~0x80) : s;  // 1-2 claim, 3 the start done
    });
    uint8_t data[4] = {1, 2, 3, 4};
    uint32_t length = 4;
    GetAccessLog().Clear();
    EXPECT_EQ(SmbusExecute(kBase, kTestAddress, 0, kSmbusWriteBlock, &length, data), kDeviceError);
    Controller().SetStatusFilter(nullptr);
    EXPECT_EQ(length, 0u);
    size_t blockBytes = 0;
    for (const Access& a : GetAccessLog().Only(AccessKind::kPortWrite)) {
        blockBytes += a.address == kBase + kSmbusBlockData;
    }
    EXPECT_EQ(blockBytes, 1u);
}

}  // namespace
