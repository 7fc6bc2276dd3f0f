// The board-rail voltage items of the CPU tuning chain: the VRM controller's core and
// graphics rails, the rail regulator's offset rails and the GPIO-switched rails, through the
// host callbacks against the board's regulators and pads.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "board/profile/pch_gpio_part.h"
#include "board/profile/smbus_part.h"
#include "items/families/item_chains.h"
#include "items/framework/item_chain.h"
#include "items/platform/smbus.h"
#include "one_refusal_slave.h"
#include "platform_firmware_host.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

constexpr uint32_t kVrmCore = 0x03020027;
constexpr uint32_t kDram = 0x0302001B;
constexpr uint32_t kCpuInput = 0x03020034;
constexpr uint32_t kSmallRail = 0x03020035;
constexpr uint32_t kPll = 0x03020036;
constexpr uint32_t kPchCore = 0x03020037;
constexpr uint32_t kPch105 = 0x03020038;
constexpr uint32_t kPch18 = 0x03020039;
constexpr uint32_t kVrmGraphics = 0x03020061;
// With both bits an item stores its setting in the firmware variable and also applies it to the
// hardware. The tests pass one bit alone to show that each half leaves the other's target
// untouched.
constexpr uint32_t kBothOps = ITEM_OP_STORE | ITEM_OP_APPLY;
constexpr uint32_t kFlags = 0x08000000;

// Refuses every read: the regulator as a failing bus shows it to the provider.
class DeafSlave : public board::SmbusRegisterSlave {
  public:
    // Writes are still acknowledged, so a provider that went on after a failed read would change
    // the registers, and the test could see it.
    bool Acknowledges(uint8_t, bool read) override { return !read; }
};

// Fixture for loading chain 2 against the simulated board. The tests change the hardware before
// Load() when the items' constructors should see the change, and after it when only get and set
// should.
class BoardRailItems : public FirmwareItemTest {
  protected:
    void SetUp() override {
        FirmwareItemTest::SetUp();
        ForgetSmbusBase();
    }
    void Load() { RunItemChain(kItemChain02); }

    board::SmbusPart& Smbus() { return *board::SmbusPart::Of(GetBoard()); }
    board::SmbusRegisterSlave& Vrm() { return Smbus().Vrm(); }
    board::SmbusRegisterSlave& Rails() { return Smbus().Rails(); }
    board::PchGpioPads& Pads() { return board::PchGpioPart::Of(GetBoard())->Pads(); }
    uint32_t PadDw0(uint32_t pad) { return Pads().Dw0(board::pch::Pad::FromId(pad)); }

    // Turns an item id into its position in registration order, which is what InfoById, Get and
    // Set take here. An unknown id records a failure and yields 0, so the test goes on with the
    // first item but cannot pass.
    size_t IndexOf(uint32_t id) {
        const std::vector<uint32_t> ids = RegisteredIds();
        for (size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] == id) return i;
        }
        ADD_FAILURE() << std::hex << id << " is not registered";
        return 0;
    }
    ITEM_INFO Info(uint32_t id) { return InfoById(IndexOf(id)); }
    ITEM_STATUS GetItem(uint32_t id) { return Get(IndexOf(id)); }
    ITEM_STATUS SetItem(uint32_t id, uint32_t value, uint32_t op = kBothOps) {
        return Set(IndexOf(id), value, op);
    }
    // Reads the stored settings afresh on each call and joins two bytes, low byte first: 0x33 and
    // 0x00 give 51. An offset beyond the variable makes at() throw.
    uint16_t OcmrField(uint32_t offset) {
        const std::vector<uint8_t> v =
            GetVariable(u"VARSTORE_OCMR_SETTINGS_NAME", board::kOcmrGuidText);
        return static_cast<uint16_t>(v.at(offset) | v.at(offset + 1) << 8);
    }
};

TEST_F(BoardRailItems, TheNineRailsFollowTheInternalVoltagesWithTheDefaultBoardsValues) {
    Load();
    const std::vector<uint32_t> ids = RegisteredIds();
    const std::vector<uint32_t> rails = {kVrmCore, kDram,   kCpuInput, kSmallRail,  kPll,
                                         kPchCore, kPch105, kPch18,    kVrmGraphics};
    // The nine rails are compared as the tail of the list, so there must be at least nine entries
    // before end() - 9 is formed.
    ASSERT_GE(ids.size(), rails.size());
    EXPECT_EQ(std::vector<uint32_t>(ids.end() - 9, ids.end()), rails);

    struct Case {
        uint32_t id;
        const char* name;
        int32_t defaultValue;
        uint32_t minimum, step, count, value;
    };
    // The value is an index of steps above the minimum: 600 + 130 * 5 = 1250 for the core rail.
    // For graphics the low 24 bits 0xFFFD85 are -635 in two's complement, and -635 + 127 * 5 = 0,
    // so index 127 is the middle of 255 values.
    const Case cases[] = {
        // Core in override mode at VID 0xC9: index 130 (1250 mV).
        {kVrmCore, "Actual VRM Core Voltage", 0, 600, 5, 221, 130},
        {kDram, "DRAM Voltage", 40, 0xFE0186A0, 0x1F4, 161, 40},
        {kCpuInput, "CPU Input Voltage", 30, 0xFE0249F0, 0x3E8, 61, 30},
        {kSmallRail, "CPU 1.8V Small Rail", 0, 0xFE02BF20, 0x2710, 2, 0},
        {kPll, "PLL Termination Voltage", 25, 0xFE013880, 0x3E8, 101, 25},
        {kPchCore, "PCH Core Voltage", 0, 0xFE014050, 0x2710, 2, 0},
        {kPch105, "PCH 1.05V Primary Voltage", 0, 0xFE019A28, 0x2710, 2, 0},
        {kPch18, "PCH 1.8V Primary Voltage", 0, 0xFE02BF20, 0x2710, 2, 0},
        // Graphics in offset mode with no offset.
        {kVrmGraphics, "CPU Graphics Voltage", 127, 0x00FFFD85, 5, 255, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ITEM_INFO i = Info(c.id);
        EXPECT_STREQ(i.name, c.name);
        EXPECT_EQ(i.flags, kFlags);
        EXPECT_EQ(i.defaultValue, c.defaultValue);
        EXPECT_EQ(i.minimum, c.minimum);
        EXPECT_EQ(i.step, c.step);
        EXPECT_EQ(i.count, c.count);
        const ITEM_STATUS s = GetItem(c.id);
        EXPECT_EQ(s.status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, c.value);
    }
}

TEST_F(BoardRailItems, GraphicsRailIsInternalWithoutIntegratedGraphics) {
    // The word at offset 0 of the configuration space is the vendor id, so device 0:2.0 no longer
    // looks like the integrated graphics. It must change before Load(), where the item chooses how
    // to register.
    GetBoard().Pci().Find(0, 2, 0)->Write16(0, 0x1002);
    Load();
    for (uint32_t id : RegisteredIds()) EXPECT_NE(id, kVrmGraphics);
    bool traced = false;
    // The trace shows that the item was still built but registered internally. Its absence from
    // the host's list alone would not tell this from an item that was never created.
    for (const std::string& t : GetTraces()) traced |= t == "register internal item 03020061\r\n";
    EXPECT_TRUE(traced);
}

TEST_F(BoardRailItems, OverrideModeWritesTheVidAndCarriesTheRestToTheOffsetRegisters) {
    Load();
    struct Case {
        uint32_t value;
        uint8_t vid, offsets;
        bool offsetApplied;
    };
    // The VID is the index plus 71, so 129 gives 200 and 184 gives 255, the last one that fits.
    // Above that the VID stays at 0xFF and the rest goes to the offset registers: 185 leaves 1,
    // 200 leaves 16 and 220 leaves 36. The case of 0 right after 200 shows that the applied bit is
    // cleared again.
    const Case cases[] = {
        {129, 200, 0x55, false}, {200, 0xFF, 0x10, true}, {0, 71, 0x55, false},
        {184, 0xFF, 0x55, false}, {185, 0xFF, 0x01, true}, {220, 0xFF, 36, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The filler 0x55 is no result of any case here, so finding it afterwards proves that the
        // offset registers were not written when the VID alone was enough.
        for (uint8_t r = 0x07; r <= 0x0A; ++r) Vrm().SetReg(r, 0x55);
        EXPECT_EQ(SetItem(kVrmCore, c.value).status, ITEM_STATUS_OK);
        EXPECT_EQ(Vrm().Reg(0x14), c.vid);
        for (uint8_t r = 0x07; r <= 0x0A; ++r) EXPECT_EQ(Vrm().Reg(r), c.offsets) << int(r);
        EXPECT_EQ((Vrm().Reg(0x1E) & 0x20) != 0, c.offsetApplied);
        EXPECT_EQ(Vrm().Reg(0x1D), 0x50);  // override mode, override applied
        // The item reads back what it set, also after the set changed the mode bits.
        EXPECT_EQ(GetItem(kVrmCore).value, c.value);
    }
    // Only an apply touches the regulator.
    const unsigned before = Smbus().Controller().CompletedTransactions();
    EXPECT_EQ(SetItem(kVrmCore, 10, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    EXPECT_EQ(Smbus().Controller().CompletedTransactions(), before);
}

TEST_F(BoardRailItems, OffsetModeWritesATwosComplementStepToEveryOffsetRegister) {
    // The mode bits have to be cleared before Load(), because the range that the core rail
    // registers depends on the mode found then.
    Vrm().SetReg(0x1D, 0x00);  // the core rail in offset mode too
    Load();
    EXPECT_EQ(Info(kVrmCore).minimum, 0x00FFFD85u);
    struct Case {
        uint32_t value;
        uint8_t code;
    };
    // The code is the index minus 127 as a signed byte: 120 gives -7, which is 0xF9, 140 gives 13,
    // and the ends 0 and 254 give -127 (0x81) and 127 (0x7F).
    const Case cases[] = {{127, 0x00}, {120, 0xF9}, {140, 0x0D}, {0, 0x81}, {254, 0x7F}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SetItem(kVrmGraphics, c.value).status, ITEM_STATUS_OK);
        EXPECT_EQ(Vrm().Reg(0x2B), c.code);
        EXPECT_EQ(Vrm().Reg(0x2C), c.code);
        EXPECT_EQ(Vrm().Reg(0x2D), 0x00);
        EXPECT_EQ(GetItem(kVrmGraphics).value, c.value);
        EXPECT_EQ(SetItem(kVrmCore, c.value).status, ITEM_STATUS_OK);
        for (uint8_t r = 0x07; r <= 0x0A; ++r) EXPECT_EQ(Vrm().Reg(r), c.code) << int(r);
    }
    EXPECT_EQ(Vrm().Reg(0x3A) & 0x20, 0x20);
    EXPECT_EQ(Vrm().Reg(0x39) & 0x10, 0x00);
    // As a signed byte 0x80 is -128, one step below the lowest index. Counting from it would give
    // -1, which as an unsigned value lies far outside the item's range.
    Vrm().SetReg(0x2B, 0x80);  // no step value of its own: read as no offset
    EXPECT_EQ(GetItem(kVrmGraphics).value, 127u);
}

TEST_F(BoardRailItems, RailRegulatorHoldsSignMagnitudeStepsFromTheDefault) {
    Load();
    struct Case {
        uint32_t id;
        uint8_t reg;
        uint32_t value;
        uint8_t code;
        uint32_t field;
    };
    // The code is the distance from the default index, with bit 7 as the sign and the lower bits
    // as the amount. For DRAM with default 40, 45 gives 0x05, 30 gives 10 steps down or 0x8A, and
    // 0 gives 40 steps down or 0xA8. The PLL rail counts from 25, so 100 gives 75 or 0x4B.
    const Case cases[] = {
        {kDram, 3, 40, 0x00, 0x1A2},  {kDram, 3, 45, 0x05, 0x1A2},  {kDram, 3, 30, 0x8A, 0x1A2},
        {kDram, 3, 0, 0xA8, 0x1A2},   {kDram, 3, 160, 0x78, 0x1A2}, {kCpuInput, 1, 0, 0x9E, 0x18E},
        {kCpuInput, 1, 60, 0x1E, 0x18E}, {kPll, 2, 100, 0x4B, 0x19A}, {kPll, 2, 0, 0x99, 0x19A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " value " << std::dec << c.value);
        EXPECT_EQ(SetItem(c.id, c.value).status, ITEM_STATUS_OK);
        EXPECT_EQ(Rails().Reg(c.reg), c.code);
        EXPECT_EQ(OcmrField(c.field), c.value + 1);  // the stored setting is one above
        EXPECT_EQ(GetItem(c.id).value, c.value);
    }
    // The register is changed behind the provider's back while the stored setting still belongs to
    // another value. Reading 30 shows that get asks the regulator and not the variable.
    Rails().SetReg(3, 0x8A);
    EXPECT_EQ(GetItem(kDram).value, 30u);
    // Store alone leaves the regulator; apply alone leaves the variable.
    EXPECT_EQ(SetItem(kDram, 50, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    EXPECT_EQ(Rails().Reg(3), 0x8A);
    EXPECT_EQ(OcmrField(0x1A2), 51);
    EXPECT_EQ(SetItem(kDram, 41, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
    EXPECT_EQ(Rails().Reg(3), 0x01);
    EXPECT_EQ(OcmrField(0x1A2), 51);
}

// A regulator register holding a setting the item's range cannot show is reported as such,
// never as an index outside the range (nor a wrapped one), and the host's value is left alone.
TEST_F(BoardRailItems, RegistersHoldingSettingsOutsideTheRangeReadAsOutOfRange) {
    Load();
    struct Case {
        const char* name;
        uint32_t id;
        bool vrm;  // else the rail regulator
        std::vector<std::pair<uint8_t, uint8_t>> registers;
    };
    const Case cases[] = {
        {"override VID 0x10, below VID 71", kVrmCore, true, {{0x14, 0x10}}},
        {"override VID 0xFF with 48 in the offset registers",
         kVrmCore,
         true,
         {{0x14, 0xFF}, {0x1E, 0x20}, {0x07, 48}}},
        {"DRAM 127 steps below", kDram, false, {{3, 0xFF}}},
        {"DRAM 127 steps above", kDram, false, {{3, 0x7F}}},
        {"CPU input 31 steps above", kCpuInput, false, {{1, 0x1F}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board::SmbusRegisterSlave& chip = c.vrm ? Vrm() : Rails();
        const std::array<uint8_t, 256> before = chip.Regs();
        for (const auto& [reg, value] : c.registers) chip.SetReg(reg, value);
        const ITEM_STATUS s = GetItem(c.id);
        EXPECT_EQ(s.status, ITEM_STATUS_OUT_OF_RANGE);
        EXPECT_EQ(s.value, 0x12345678u);
        chip.Regs() = before;
    }
    // The top of each range still reads.
    Vrm().SetReg(0x14, 0xFF);
    Vrm().SetReg(0x1E, 0x20);
    for (uint8_t r = 0x07; r <= 0x0A; ++r) Vrm().SetReg(r, 36);
    EXPECT_EQ(GetItem(kVrmCore).value, 220u);
    Rails().SetReg(1, 0x1E);
    EXPECT_EQ(GetItem(kCpuInput).value, 60u);
}

// The range is the one of the mode found at load; a rail another agent switched to the other
// mode is neither read nor programmed in the wrong encoding, and the offset registers count
// as the regulator says they do now.
TEST_F(BoardRailItems, TheRailsModeIsReadAgainOnEveryAccess) {
    Load();
    Vrm().SetReg(0x1D, 0x00);  // another agent puts the core rail into offset mode
    const std::array<uint8_t, 256> before = Vrm().Regs();
    EXPECT_EQ(GetItem(kVrmCore).status, ITEM_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(SetItem(kVrmCore, 129).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(Vrm().Regs(), before);
    EXPECT_EQ(SetItem(kVrmCore, 129, ITEM_OP_STORE).status, ITEM_STATUS_OK);  // nothing to apply

    Vrm().SetReg(0x1D, 0x50);  // back in override mode
    Vrm().SetReg(0x14, 0xFF);
    for (uint8_t r = 0x07; r <= 0x0A; ++r) Vrm().SetReg(r, 0x10);
    EXPECT_EQ(GetItem(kVrmCore).value, 184u);  // the offset registers are not applied
    Vrm().SetReg(0x1E, 0x20);                  // now they are
    EXPECT_EQ(GetItem(kVrmCore).value, 200u);
}

TEST_F(BoardRailItems, ValuesOutsideTheRangeAreRefusedAndWriteNothing) {
    Load();
    struct Case {
        uint32_t id, value;
    };
    // The first value refused equals the item's count, since indexes start at 0: 221 for the core
    // rail, 161 for DRAM, 2 for a switched rail. 0xFFFFFFFF would pass as -1 in a signed
    // comparison, so it has to be refused as unsigned.
    const Case cases[] = {{kVrmCore, 221},   {kVrmCore, 1000},    {kVrmGraphics, 255},
                          {kDram, 161},      {kDram, 170},        {kCpuInput, 61},
                          {kPll, 101},       {kSmallRail, 2},     {kPch18, 3},
                          {kPchCore, 0xFFFFFFFF}};
    // These are copies of the whole register files, taken before the calls, so a write to any
    // register would show and not just one to the registers an item is known to use.
    const std::array<uint8_t, 256> vrmBefore = Vrm().Regs(), railsBefore = Rails().Regs();
    const uint32_t padBefore = PadDw0(0x08110015);
    const size_t requestsBefore = MailboxRequests().size();
    const unsigned transactionsBefore = Smbus().Controller().CompletedTransactions();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " " << c.value);
        EXPECT_EQ(SetItem(c.id, c.value).status, ITEM_STATUS_OUT_OF_RANGE);
    }
    EXPECT_EQ(Smbus().Controller().CompletedTransactions(), transactionsBefore);
    EXPECT_EQ(Vrm().Regs(), vrmBefore);
    EXPECT_EQ(Rails().Regs(), railsBefore);
    EXPECT_EQ(PadDw0(0x08110015), padBefore);
    EXPECT_EQ(MailboxRequests().size(), requestsBefore);
}

TEST_F(BoardRailItems, SmbusFailuresAreAnsweredAsFailedAndNeverWipeAModeRegister) {
    Load();
    DeafSlave deaf;
    deaf.Regs() = Vrm().Regs();
    Smbus().Controller().AttachSlave(0x20, &deaf);
    EXPECT_EQ(GetItem(kVrmCore).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(GetItem(kVrmGraphics).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(SetItem(kVrmCore, 129).status, ITEM_STATUS_FAILED);
    // Setting a rail changes single bits in mode registers that must be read first. If the failed
    // read were taken as a value, the write after it would replace the other bits as well.
    EXPECT_EQ(SetItem(kVrmGraphics, 120).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(deaf.Regs(), Vrm().Regs());  // not one register written after the failed read
    // The controller still refers to the local object, so the real regulator is attached again
    // before that object goes out of scope.
    Smbus().Controller().AttachSlave(0x20, &Vrm());

    Smbus().Controller().SetFault(board::SmbusFault::kNack);
    EXPECT_EQ(GetItem(kDram).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(SetItem(kDram, 45, ITEM_OP_APPLY).status, ITEM_STATUS_FAILED);
    Smbus().Controller().SetFault(board::SmbusFault::kNone);
    // The refused apply of 45 left the regulator at its default, and the item works again as soon
    // as the bus does, without a reload.
    EXPECT_EQ(GetItem(kDram).value, 40u);
}

// A get or an apply whose every step but one works: the one refused transaction fails the
// call, wherever it falls, and no step after it is taken.
TEST_F(BoardRailItems, EachRegulatorTransactionOfACallCanFailIt) {
    Vrm().SetReg(0x39, 0x00);  // the graphics rail in offset mode
    Load();
    struct Case {
        const char* name;
        uint32_t id;
        bool set;
        uint32_t value;
        uint8_t mode2;  // the rail's second mode register before the call
    };
    const Case cases[] = {
        {"get, override", kVrmCore, false, 0, 0x20},   // modes, VID, offset registers
        {"set, override", kVrmCore, true, 129, 0x00},  // modes, VID
        {"set, override with carry", kVrmCore, true, 200, 0x00},
        {"get, offset", kVrmGraphics, false, 0, 0x20},
        {"set, offset", kVrmGraphics, true, 120, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t mode2Register = c.id == kVrmCore ? 0x1E : 0x3A;
        OneRefusalSlave flaky;
        flaky.Regs() = Vrm().Regs();
        flaky.SetReg(mode2Register, c.mode2);
        Smbus().Controller().AttachSlave(0x20, &flaky);
        const auto call = [&] { return c.set ? SetItem(c.id, c.value) : GetItem(c.id); };
        ASSERT_EQ(call().status, ITEM_STATUS_OK);
        const int transactions = flaky.seen;
        const std::array<uint8_t, 256> done = flaky.Regs();
        for (int failAt = 0; failAt < transactions; ++failAt) {
            SCOPED_TRACE(failAt);
            flaky.Regs() = Vrm().Regs();
            flaky.SetReg(mode2Register, c.mode2);
            flaky.seen = 0;
            flaky.failAt = failAt;
            EXPECT_EQ(call().status, ITEM_STATUS_FAILED);
            EXPECT_LE(flaky.seen, transactions);
            if (c.set && flaky.seen == transactions) {
                EXPECT_NE(flaky.Regs(), done) << "the refused step was skipped over";
            }
        }
        Smbus().Controller().AttachSlave(0x20, &Vrm());
    }
}

// A rail whose second mode register cannot be read at load has no mode: it is neither read
// nor programmed.
TEST_F(BoardRailItems, ARailWhoseModeCannotBeReadAtLoadStaysUnknown) {
    OneRefusalSlave flaky;
    flaky.Regs() = Vrm().Regs();
    flaky.failAt = 1;  // the core rail's second mode register
    Smbus().Controller().AttachSlave(0x20, &flaky);
    Load();
    EXPECT_EQ(GetItem(kVrmCore).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(GetItem(kVrmGraphics).status, ITEM_STATUS_OK);
    Smbus().Controller().AttachSlave(0x20, &Vrm());
}

// Applying a value changes only the mode bits it means to: every other bit of the two mode
// registers stays.
TEST_F(BoardRailItems, ApplyingKeepsTheModeRegistersOtherBits) {
    Vrm().SetReg(0x39, 0x00);  // the graphics rail in offset mode
    Load();
    struct Case {
        uint32_t id, value;
        uint8_t mode1Register, mode1Before, mode1After;
        uint8_t mode2Register, mode2Before, mode2After;
    };
    const Case cases[] = {
        {kVrmCore, 129, 0x1D, 0x41, 0x51, 0x1E, 0x20, 0x00},      // override: VID alone
        {kVrmCore, 200, 0x1D, 0x41, 0x51, 0x1E, 0x01, 0x21},      // override with carry
        {kVrmGraphics, 120, 0x39, 0x10, 0x00, 0x3A, 0x01, 0x21},  // offset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " " << std::dec << c.value);
        Vrm().SetReg(c.mode1Register, c.mode1Before);
        Vrm().SetReg(c.mode2Register, c.mode2Before);
        EXPECT_EQ(SetItem(c.id, c.value).status, ITEM_STATUS_OK);
        EXPECT_EQ(Vrm().Reg(c.mode1Register), c.mode1After);
        EXPECT_EQ(Vrm().Reg(c.mode2Register), c.mode2After);
    }
}

TEST_F(BoardRailItems, RegulatorItemsLoadedWithoutAControllerAnswerFailed) {
    Smbus().SetPresent(false);
    Load();
    EXPECT_EQ(GetItem(kVrmCore).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(SetItem(kVrmCore, 100).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(GetItem(kPll).status, ITEM_STATUS_FAILED);
    // The mode stays unknown for the process: the registered range is kept.
    Smbus().SetPresent(true);
    EXPECT_EQ(Info(kVrmCore).minimum, 0xEA60u);
    EXPECT_EQ(Info(kVrmCore).step, 0x1F4u);
    EXPECT_EQ(Info(kVrmCore).count, 221u);
    EXPECT_EQ(GetItem(kVrmCore).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(GetItem(kPll).value, 25u);
}

TEST_F(BoardRailItems, GpioRailsDriveOrReleaseTheirPad) {
    Load();
    struct Case {
        uint32_t id, pad, field;
    };
    const Case cases[] = {{kSmallRail, 0x08000014, 0x198},
                          {kPchCore, 0x08000013, 0x219},
                          {kPch105, 0x08000015, 0x217},
                          {kPch18, 0x08110015, 0x21B}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        EXPECT_EQ(SetItem(c.id, 1).status, ITEM_STATUS_OK);
        EXPECT_EQ(PadDw0(c.pad) & 0x301, 0x201u);  // output buffer on, driving high
        EXPECT_EQ(OcmrField(c.field), 2);
        EXPECT_EQ(GetItem(c.id).value, 1u);
        EXPECT_EQ(SetItem(c.id, 0).status, ITEM_STATUS_OK);
        EXPECT_EQ(PadDw0(c.pad) & 0x300, 0x100u);  // released
        EXPECT_EQ(OcmrField(c.field), 1);
        EXPECT_EQ(GetItem(c.id).value, 0u);
        // Apply alone drives the pad and stores nothing; store alone leaves the pad.
        EXPECT_EQ(SetItem(c.id, 1, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
        EXPECT_EQ(PadDw0(c.pad) & 0x301, 0x201u);
        EXPECT_EQ(OcmrField(c.field), 1);
        EXPECT_EQ(SetItem(c.id, 0, ITEM_OP_STORE).status, ITEM_STATUS_OK);
        EXPECT_EQ(PadDw0(c.pad) & 0x301, 0x201u);
        EXPECT_EQ(OcmrField(c.field), 1);
        EXPECT_EQ(SetItem(c.id, 0, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
    }
}

// A stored rail setting is the two bytes at the rail's offset: a stored byte left over above
// it is replaced, the bytes around it stay.
TEST_F(BoardRailItems, StoredRailSettingsAreTwoBytesAtTheirOffset) {
    Load();
    struct Case {
        uint32_t id, field;
    };
    const Case cases[] = {{kDram, 0x1A2},      {kCpuInput, 0x18E}, {kPll, 0x19A},
                          {kSmallRail, 0x198}, {kPchCore, 0x219},  {kPch105, 0x217},
                          {kPch18, 0x21B}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        for (const uint32_t offset : {c.field - 1, c.field + 1, c.field + 2}) {
            SetVariableByte(u"VARSTORE_OCMR_SETTINGS_NAME", offset, 0x5A, board::kOcmrGuidText);
        }
        EXPECT_EQ(SetItem(c.id, 1, ITEM_OP_STORE).status, ITEM_STATUS_OK);
        const std::vector<uint8_t> v =
            GetVariable(u"VARSTORE_OCMR_SETTINGS_NAME", board::kOcmrGuidText);
        EXPECT_EQ(v.at(c.field - 1), 0x5A);
        EXPECT_EQ(v.at(c.field), 2);
        EXPECT_EQ(v.at(c.field + 1), 0);
        EXPECT_EQ(v.at(c.field + 2), 0x5A);
    }
}

// The diagnostics of the regulator items' main paths.
TEST_F(BoardRailItems, RegulatorItemsTraceTheirSteps) {
    Vrm().SetReg(0x39, 0x00);  // the graphics rail in offset mode
    Load();
    const auto traced = [this](const std::string& line) {
        for (const std::string& t : GetTraces()) {
            if (t == line) return true;
        }
        return false;
    };
    EXPECT_TRUE(traced("quil90+ _smb_mod_cmd1  : 0x1D, _smb_mod_cmd2  : 0x1E\r\n"));
    EXPECT_EQ(SetItem(kVrmCore, 129).status, ITEM_STATUS_OK);
    EXPECT_EQ(GetItem(kVrmCore).value, 129u);
    EXPECT_EQ(SetItem(kVrmGraphics, 120).status, ITEM_STATUS_OK);
    EXPECT_EQ(GetItem(kVrmGraphics).value, 120u);
    EXPECT_EQ(SetItem(kDram, 45).status, ITEM_STATUS_OK);
    EXPECT_EQ(GetItem(kDram).value, 45u);
    for (const char* line :
         {"quilC0+ dCurrentIndex  : 0x81\r\n", "quilC1+ nVolIndex  : 0xC8\r\n",
          "quilD1+ dOutValue  : 0x81\r\n", "quilC4+ nVolIndex  : 0xF9\r\n",
          "quilD2+ dOutValue  : 0x78\r\n", "C_MISC_VOLTAGE::SetItem Start...\r\n",
          "C_MISC_VOLTAGE::SetItem nVolIndex = 5\r\n", "C_MISC_VOLTAGE::GetItem Start...\r\n",
          "C_MISC_VOLTAGE::GetItem: pStatus->value = 0x2D\r\n"}) {
        EXPECT_TRUE(traced(line)) << line;
    }
}

TEST_F(BoardRailItems, GpioAndVariableFailuresAreAnsweredAsFailed) {
    Load();
    // Only the mapping at this one physical address is refused, so the pad registers become
    // unreachable while the rest of the hardware still answers.
    Driver().SetMapFilter([](uint64_t physical, uint64_t) { return physical != 0xE06E0000; });
    EXPECT_EQ(GetItem(kSmallRail).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(SetItem(kSmallRail, 1, ITEM_OP_APPLY).status, ITEM_STATUS_FAILED);
    Driver().SetMapFilter(nullptr);
    // With the mapping back the pad still reads as released, so the failed apply changed nothing.
    EXPECT_EQ(GetItem(kSmallRail).value, 0u);

    // A store that cannot reach the firmware fails, and nothing is applied after it.
    BreakMailbox(Breakage::kBufferUnmappable);
    // Both operations are requested. The store comes first and its failure ends the call, which
    // keeps the hardware from running with a setting that was not saved.
    EXPECT_EQ(SetItem(kSmallRail, 1).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(PadDw0(0x08000014) & 0x300, 0x100u);
    EXPECT_EQ(SetItem(kDram, 45).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(Rails().Reg(3), 0x00);
    RepairMailbox();
}

}  // namespace
