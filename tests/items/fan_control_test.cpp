// Chain 3: the fan-control items through the host callbacks, against the board's Super I/O,
// hardware monitor and chipset pads.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "board/profile/pch_gpio_part.h"
#include "board/profile/sensor_readings.h"
#include "board/profile/super_io_part.h"
#include "items/families/item_chains.h"
#include "items/framework/item_chain.h"
#include "items/platform/super_io.h"
#include "platform_firmware_host.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

// The first byte of an item id differs from the trace text only in its leading zero:
// kSysAutoDetect is traced as 0x4070078, while the kSioFanSource trace prints all eight digits.
constexpr uint32_t kSysAutoDetect = 0x04070078;
constexpr uint32_t kCpuAutoDetect = 0x04060018;
constexpr uint32_t kAux1Switch = 0x040D006D;
constexpr uint32_t kSysSwitch = 0x040D007D;
constexpr uint32_t kSioFanSource = 0x04060022;
constexpr uint32_t kMultiSource = 0x040D002B;
constexpr uint32_t kGpuTemperature = 0x0406002C;
// Closes the word lists of the block items. It is not counted as a word: {1, 45, 2, kEnd} is
// reported as a buffer of size 3.
constexpr int32_t kEnd = -1;

// Every test reaches the items by registration index through the host's callbacks, then looks for
// the effect in the board's chip models, so a status of OK alone does not pass for a programmed
// register.
class FanControl : public FirmwareItemTest {
  protected:
    // The order matters: the base class sets up first, the chain then registers its items, and
    // only after that is there a list of ids to take.
    void SetUp() override {
        FirmwareItemTest::SetUp();
        RunItemChain(kItemChain03);
        ids_ = RegisteredIds();
    }
    board::SuperIo& Chip() { return *board::SuperIoPart::Of(GetBoard()); }
    board::HardwareMonitor& Monitor() { return board::SuperIoPart::PartOf(GetBoard())->Monitor(); }
    // The position in ids_ is the index the callbacks expect. An id that was not registered gives
    // ids_.size(), one past the last item, with no failure reported here.
    size_t IndexOf(uint32_t id) {
        return static_cast<size_t>(std::find(ids_.begin(), ids_.end(), id) - ids_.begin());
    }
    // Compares whole trace entries, line end included. Text the items emit in pieces is therefore
    // looked up piece by piece, such as "Mode 1 (PWM=1, DC=0).\r\n" apart from the text before it.
    bool Traced(const std::string& line) {
        return std::find(GetTraces().begin(), GetTraces().end(), line) != GetTraces().end();
    }
    // Runs one block call in either direction. A set takes the fan number from the block itself
    // and leaves `value` at 0; a multi-source get takes the fan from `value` and fills the block.
    // The record points into the caller's vector, so output lands there directly.
    ITEM_STATUS GetCall(bool isSet, uint32_t id, std::vector<int32_t>& block, uint32_t value = 0) {
        ITEM_STATUS s = GetRecord(value, ITEM_OP_STORE);
        s.data = block.data();
        // The length is in bytes, not words: a block of two words is passed as 8.
        s.dataLength = static_cast<uint32_t>(block.size() * sizeof(int32_t));
        // The callback returns true even when the item refuses the request; the refusal is found
        // in the status of the returned record.
        EXPECT_TRUE(isSet ? plimo::CallSet(IndexOf(id), &s) : plimo::CallGet(IndexOf(id), &s));
        return s;
    }
    // The register writes the port accesses since the last clear made: a Super I/O write names
    // its logical device, a hardware-monitor write its bank.
    struct RegisterWrite {
        // True for a hardware-monitor write, false for a Super I/O write; it decides how `unit` is
        // to be read.
        bool monitor;
        uint8_t unit;  // logical device or bank
        uint8_t reg;
        uint8_t value;
    };
    // Replays the logged port writes through the two index/data pairs, 0x2E/0x2F and 0x295/0x296,
    // remembering what each index port last selected. For example 0x2E=0x07, 0x2F=0x07, 0x2E=0x28,
    // 0x2F=0xEF yields one entry: device 7, register 0x28, value 0xEF.
    std::vector<RegisterWrite> RegisterWrites() {
        std::vector<RegisterWrite> writes;
        // Selections made before the log was cleared are unknown here, so a data write that comes
        // before any selection in the log is reported for device, bank or register 0.
        uint8_t sioIndex = 0, device = 0, hwmIndex = 0, bank = 0;
        for (const board::Access& a : GetAccessLog().Only(board::AccessKind::kPortWrite)) {
            const auto v = static_cast<uint8_t>(a.value);
            if (a.address == 0x2E) sioIndex = v;
            // Register 0x07 selects the logical device, so writing it only moves `device` and is
            // not reported as a register write.
            if (a.address == 0x2F && sioIndex == 0x07) device = v;
            if (a.address == 0x2F && sioIndex != 0x07)
                writes.push_back({false, device, sioIndex, v});
            if (a.address == 0x295) hwmIndex = v;
            // Index 0x4E selects the monitor's bank in its low four bits: 0x81 means bank 1. Like
            // the device select, it is left out of the result.
            if (a.address == 0x296 && hwmIndex == 0x4E) bank = v & 0x0F;
            if (a.address == 0x296 && hwmIndex != 0x4E) writes.push_back({true, bank, hwmIndex, v});
        }
        return writes;
    }
    // Registered ids in registration order, taken once in SetUp; IndexOf depends on that order.
    std::vector<uint32_t> ids_;
};

TEST_F(FanControl, TheChainOffersItsItemsAndKeepsTheSourceListsInternal) {
    // The whole list is compared, so an extra, missing or reordered item fails as well as a wrong
    // id. The order matters to the host because items are addressed by index.
    EXPECT_EQ(ids_, (std::vector<uint32_t>{0x040600A0, 0x04070010, 0x04070070, 0x04070060,
                                           0x04070050, 0x04070040, kCpuAutoDetect, kSysAutoDetect,
                                           0x04070068, 0x04070058, 0x04070048, kSysSwitch,
                                           kAux1Switch, 0x040D005D, kSioFanSource, kMultiSource,
                                           kGpuTemperature}));
    EXPECT_EQ(Get(0).value, 23u);
    EXPECT_EQ(InfoById(IndexOf(kMultiSource)).flags, 0x08000000u);
}

// Each fan's setup item is the control byte of its own 24-byte record.
TEST_F(FanControl, EveryFanSetupItemStoresItsOwnRecordsControlByte) {
    // Listed in record order: entry n belongs to the record at byte n * 24, so 0x04070070 owns
    // byte 24 and 0x04070040 owns byte 96.
    const uint32_t items[] = {0x04070010, 0x04070070, 0x04070060, 0x04070050, 0x04070040};
    for (uint32_t fan = 0; fan < 5; ++fan) {
        SCOPED_TRACE(fan);
        for (uint32_t record = 0; record < 5; ++record) {
            // Clears the 1 the previous round left in its record; without this the check that only
            // the current fan's record is set would fail from the second fan on.
            SetVariableByte(u"OrvoZFanSetupData", record * 24, 0);
        }
        EXPECT_EQ(Set(IndexOf(items[fan]), 1, ITEM_OP_STORE).status, ITEM_STATUS_OK);
        const std::vector<uint8_t> setup = GetVariable(u"OrvoZFanSetupData");
        for (uint32_t record = 0; record < 5; ++record) {
            // at() throws when the variable is shorter than the record offset, so a truncated
            // variable fails the test instead of being read out of bounds.
            EXPECT_EQ(setup.at(record * 24), record == fan ? 1 : 0) << record;
        }
        EXPECT_EQ(Get(IndexOf(items[fan])).value, 1u);
    }
}

TEST_F(FanControl, PwmDcModeFollowsTheControlByteOrTheDetectedMode) {
    // Control 0 follows the detected mode, 1 forces PWM and 2 forces DC; detected 1 is PWM. The
    // SYS item reports PWM and DC as 1 and 2, the CPU item as 0 and 1. So {2, 1} detects PWM but
    // is forced to DC, and the items report 2 and 1.
    struct Case {
        uint8_t control, detected;
        uint32_t sys, cpu;
    };
    for (const Case& c : {Case{0, 1, 1, 0}, Case{0, 0, 2, 1}, Case{2, 1, 2, 1}, Case{1, 0, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << int{c.control} << "/" << int{c.detected});
        // The CPU header uses record byte 0 and features byte 0, the SYS header record byte 24 and
        // features byte 1. Both get the same input so one case checks both encodings.
        SetVariableByte(u"OrvoZFanSetupData", 0, c.control);
        SetVariableByte(u"OrvoZFanSetupData", 24, c.control);
        SetVariableByte(u"OrvoFanSetupFeatures", 0, c.detected);
        SetVariableByte(u"OrvoFanSetupFeatures", 1, c.detected);
        const ITEM_STATUS sys = Get(IndexOf(kSysAutoDetect));
        EXPECT_EQ(sys.status, ITEM_STATUS_OK);
        EXPECT_EQ(sys.value, c.sys);
        EXPECT_EQ(Get(IndexOf(kCpuAutoDetect)).value, c.cpu);
    }
    // The control is the record's first byte alone.
    SetVariableByte(u"OrvoZFanSetupData", 24, 1);
    // With byte 25 set too, a two-byte read would see 0x0101 instead of 1. Detection is set to DC,
    // so the expected 1 can only come from the control byte forcing PWM.
    SetVariableByte(u"OrvoZFanSetupData", 25, 1);
    SetVariableByte(u"OrvoFanSetupFeatures", 1, 0);
    EXPECT_EQ(Get(IndexOf(kSysAutoDetect)).value, 1u);

    // A lock that cannot be taken and a mailbox that cannot be used give different statuses,
    // INVALID and FAILED. The lock is let go before the mailbox is broken, so that the second
    // status has only the one cause.
    Fw().LockParty().HoldForever();
    EXPECT_EQ(Get(IndexOf(kSysAutoDetect)).status, ITEM_STATUS_INVALID);
    Fw().LockParty().Idle();
    BreakMailbox(MailboxBreakage::kBufferUnmappable);
    EXPECT_EQ(Get(IndexOf(kSysAutoDetect)).status, ITEM_STATUS_FAILED);
}

TEST_F(FanControl, LowSpeedSwitchProgramsTheSwitchBitsAndThePins) {
    // Both registers start with all bits set, so the expected 0xF7 shows that bit 3 was cleared
    // and the other seven were kept.
    Chip().SetReg(0x0D, 0xE1, 0xFF);
    Chip().SetReg(0x0D, 0x2C, 0xFF);
    uint8_t block[2] = {0, 1};  // switch off, PWM
    ITEM_STATUS s = GetRecord(0, ITEM_OP_STORE);
    s.data = block;
    s.dataLength = 2;
    ASSERT_TRUE(plimo::CallSet(IndexOf(kAux1Switch), &s));
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(Chip().Reg(0x0D, 0xE1), 0xF7);
    EXPECT_EQ(Chip().Reg(0x0D, 0x2C), 0xF7);
    // PWM drives the first pin high as an output and turns the second into an input.
    EXPECT_FALSE(Chip().PinIsInput(26));
    EXPECT_TRUE(Chip().PinLevel(26));
    EXPECT_TRUE(Chip().PinIsInput(27));
    EXPECT_TRUE(Traced("PWM MODE\r\n"));

    // The mode the header senses, through its chipset pad.
    board::PchGpioPart::Of(GetBoard())->Pads().SetExternalLevel(board::pch::Pad::FromId(0x080B000D), true);
    // A high pad reads as 1, which is PWM, the same encoding the mode byte of a set uses.
    const ITEM_STATUS mode = Get(IndexOf(kSysSwitch));
    EXPECT_EQ(mode.status, ITEM_STATUS_OK);
    EXPECT_EQ(mode.value, 1u);
}

// Every switch, both switch positions and both modes: the switch bit, the extra bit the AUX1
// switch clears, and the header's two pins, which change only when the switch is turned off.
TEST_F(FanControl, EverySwitchPositionAndModeProgramsItsOwnBitsAndPins) {
    constexpr uint32_t kAux2Switch = 0x040D005D;
    struct Pins {
        bool aInput, aHigh, bInput, bHigh;
    };
    // DC drives both pins low as outputs; PWM makes A a high output and B an input that reads low.
    constexpr Pins kDc = {false, false, false, false};
    constexpr Pins kPwm = {false, true, true, false};
    // Differs from kDc and from kPwm on both pins, in direction or level, so a stray write of
    // either mode to either pin is noticed.
    constexpr Pins kUntouched = {true, false, false, true};  // as the test leaves them
    struct Case {
        const char* name;
        uint32_t id;
        uint8_t switchByte, mode;
        // The starting value is the opposite of what the switch should do: off clears a bit from
        // 0xFF, on sets it from 0x00. The bit is 0 for SYS (0xFE, 0x01), 3 for AUX1 (0xF7, 0x08)
        // and 4 for AUX2 (0xEF, 0x10).
        uint8_t e1Before, e1After, extraAfter;
        unsigned pinA, pinB;
        Pins pins;
        const char* trace;  // null: neither mode line
    };
    // An unknown mode still clears the switch bit and only leaves the pins alone. An unknown
    // switch position changes nothing at all: 0x5A stays, and so does the extra bit that AUX1
    // clears for both valid positions.
    const Case cases[] = {
        {"SYS off, DC", kSysSwitch, 0, 0, 0xFF, 0xFE, 0xFF, 50, 52, kDc, "DC Mode\r\n"},
        {"SYS on", kSysSwitch, 1, 0, 0x00, 0x01, 0xFF, 50, 52, kUntouched, nullptr},
        {"AUX1 on", kAux1Switch, 1, 1, 0x00, 0x08, 0xF7, 26, 27, kUntouched, nullptr},
        {"AUX1 off, DC", kAux1Switch, 0, 0, 0xFF, 0xF7, 0xF7, 26, 27, kDc, "DC Mode\r\n"},
        {"AUX2 off, PWM", kAux2Switch, 0, 1, 0xFF, 0xEF, 0xFF, 44, 45, kPwm, "PWM MODE\r\n"},
        {"AUX2 on", kAux2Switch, 1, 1, 0x00, 0x10, 0xFF, 44, 45, kUntouched, nullptr},
        {"AUX2 off, unknown mode", kAux2Switch, 0, 2, 0xFF, 0xEF, 0xFF, 44, 45, kUntouched,
         nullptr},
        {"unknown switch position", kAux1Switch, 2, 0, 0x5A, 0x5A, 0xFF, 26, 27, kUntouched,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chip().SetReg(0x0D, 0xE1, c.e1Before);
        Chip().SetReg(0x0D, 0x2C, 0xFF);
        // Brings the pins into the kUntouched state, A an input and B a high output. It is
        // repeated for each case because an earlier case on the same header may have reprogrammed
        // them.
        OemLib::ConfigSioGpio(static_cast<uint8_t>(c.pinA), 1, 0);
        OemLib::ConfigSioGpio(static_cast<uint8_t>(c.pinB), 0, 1);
        // Traced searches everything collected so far, so a mode line from an earlier case would
        // otherwise count for this one.
        GetMachine().DebugOutput().clear();
        uint8_t block[2] = {c.switchByte, c.mode};
        ITEM_STATUS s = GetRecord(0, ITEM_OP_STORE);
        s.data = block;
        s.dataLength = 2;
        ASSERT_TRUE(plimo::CallSet(IndexOf(c.id), &s));
        EXPECT_EQ(s.status, ITEM_STATUS_OK);
        // The item sets the length itself on success: 18 comes back although 2 bytes were passed
        // in.
        EXPECT_EQ(s.dataLength, 18u);
        EXPECT_EQ(Chip().Reg(0x0D, 0xE1), c.e1After);
        EXPECT_EQ(Chip().Reg(0x0D, 0x2C), c.extraAfter);
        EXPECT_EQ(Chip().PinIsInput(c.pinA), c.pins.aInput);
        EXPECT_EQ(Chip().PinLevel(c.pinA), c.pins.aHigh);
        EXPECT_EQ(Chip().PinIsInput(c.pinB), c.pins.bInput);
        EXPECT_EQ(Chip().PinLevel(c.pinB), c.pins.bHigh);
        // The first letter of the expected line tells the modes apart. Both lines are checked each
        // time, so a null trace demands that neither appears.
        EXPECT_EQ(Traced("DC Mode\r\n"), c.trace != nullptr && c.trace[0] == 'D');
        EXPECT_EQ(Traced("PWM MODE\r\n"), c.trace != nullptr && c.trace[0] == 'P');
    }
    // Without the lock nothing is programmed and the host sees no answer.
    Chip().SetReg(0x0D, 0xE1, 0xFF);
    Fw().LockParty().HoldForever();
    uint8_t off[2] = {0, 0};
    ITEM_STATUS s = GetRecord(0, ITEM_OP_STORE);
    s.data = off;
    s.dataLength = 2;
    // The call itself is still accepted; only the status tells that the lock was not obtained.
    ASSERT_TRUE(plimo::CallSet(IndexOf(kSysSwitch), &s));
    Fw().LockParty().Idle();
    EXPECT_EQ(s.status, ITEM_STATUS_INVALID);
    EXPECT_EQ(Chip().Reg(0x0D, 0xE1), 0xFF);
}

// Each source the controller knows selects its own code; a fan follows one source alone with
// multi-source mode off.
TEST_F(FanControl, EverySourceSelectsItsCode) {
    struct Source {
        int32_t id;
        uint8_t code;
    };
    // Several ids share a code, 0x0B above all, so a select code cannot be turned back into one
    // source id.
    const Source sources[] = {
        {0x0406002C, 0x0B}, {0x0406002D, 0x0B}, {0x06030012, 0x1C}, {0x06030014, 0x01},
        {0x06030015, 0x10}, {0x06030030, 0x07}, {0x06030031, 0x0B}, {0x06030032, 0x0B},
        {0x06030034, 0x0B}, {0x06030036, 0x0B}, {0x06030038, 0x03}, {0x0603003A, 0x0B},
        {0x0603003B, 0x0B}, {0x0603003C, 0x0B}, {0x0603003D, 0x0B}, {0x060300F3, 0x0B},
        {0x060300F4, 0x0B}, {0x060300F5, 0x0B}, {0x060300F6, 0x0B},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(testing::Message() << std::hex << source.id);
        // The upper three bits are set and must survive, while the low five take the code:
        // 0x06030012 gives 0xE0 | 0x1C = 0xFC.
        Monitor().SetReg(1, 0x00, 0xE0);
        // Bit 0 turns multi-source mode on. It starts set so that a single source has to clear it,
        // leaving 0x80.
        Monitor().SetReg(1, 0x1F, 0x81);
        std::vector<int32_t> block = {1, source.id, kEnd};
        ASSERT_EQ(GetCall(true, kMultiSource, block).status, ITEM_STATUS_OK);
        EXPECT_EQ(Monitor().Reg(1, 0x00), 0xE0 | source.code);
        EXPECT_EQ(Monitor().Reg(1, 0x1F), 0x80);
    }
}

TEST_F(FanControl, BlockItemsRefuseMissingOrShortBuffersAndTouchNothing) {
    const uint8_t before = Chip().Reg(0x0D, 0xE1);
    ITEM_STATUS s = GetRecord(0, ITEM_OP_STORE);
    // The length is a valid one here, so the missing buffer is the only reason to refuse.
    s.data = nullptr;
    s.dataLength = 2;
    ASSERT_TRUE(plimo::CallSet(IndexOf(kSysSwitch), &s));
    EXPECT_EQ(s.status, ITEM_STATUS_FAILED);
    uint8_t one = 1;
    s.data = &one;
    // One byte holds the switch position but not the mode. The item answers DATA_TOO_SMALL and
    // leaves the length at 1.
    s.dataLength = 1;
    ASSERT_TRUE(plimo::CallSet(IndexOf(kSysSwitch), &s));
    EXPECT_EQ(s.status, ITEM_STATUS_DATA_TOO_SMALL);
    EXPECT_EQ(s.dataLength, 1u);
    EXPECT_EQ(Chip().Reg(0x0D, 0xE1), before);

    std::vector<int32_t> list = {1, 0x06030012, 0x06030015, kEnd};
    ASSERT_EQ(GetCall(true, kMultiSource, list).status, ITEM_STATUS_OK);
    // The fill pattern shows a partial answer: a list that does not fit with its terminator must
    // not be written even in part, here 8 bytes offered against 12 needed.
    std::vector<int32_t> shortBlock(2, 0x5A5A5A5A);  // three words needed
    const ITEM_STATUS got = GetCall(false, kMultiSource, shortBlock, 1);
    EXPECT_EQ(got.status, ITEM_STATUS_DATA_TOO_SMALL);
    EXPECT_EQ(shortBlock, (std::vector<int32_t>(2, 0x5A5A5A5A)));
}

// Blocks that name no source, or a fan without a list, change nothing and are answered; a
// fan number without a list reads as an empty one; a block without a buffer fails.
TEST_F(FanControl, MultiSourceBlocksWithoutAnythingToProgram) {
    std::vector<int32_t> kept = {1, 0x06030012, kEnd};
    ASSERT_EQ(GetCall(true, kMultiSource, kept).status, ITEM_STATUS_OK);
    // Planted after the list was stored, so programming by any of the blocks below would overwrite
    // it.
    Monitor().SetReg(1, 0x00, 0x5A);
    // In turn: a valid fan with no source, fan 0, and fan 16, one past the last number that has a
    // list. The first must not empty fan 1's stored list either, which the read into `exact`
    // confirms.
    for (std::vector<int32_t> block :
         {std::vector<int32_t>{1, kEnd}, std::vector<int32_t>{0, 0x06030015, kEnd},
          std::vector<int32_t>{16, 0x06030015, kEnd}}) {
        SCOPED_TRACE(block[0]);
        EXPECT_EQ(GetCall(true, kMultiSource, block).status, ITEM_STATUS_OK);
    }
    EXPECT_EQ(Monitor().Reg(1, 0x00), 0x5A);

    // The last fan number has a list of its own too.
    std::vector<int32_t> last = {15, 0x06030014, kEnd};
    ASSERT_EQ(GetCall(true, kMultiSource, last).status, ITEM_STATUS_OK);
    std::vector<int32_t> lastOut(17, 0);
    // The returned length counts the bytes of the sources without the terminator, so one source
    // gives 4.
    EXPECT_EQ(GetCall(false, kMultiSource, lastOut, 15).dataLength, 4u);
    EXPECT_EQ(lastOut[0], 0x06030014);

    // The smallest buffer that works: the terminator needs its own word although the returned
    // length leaves it out.
    std::vector<int32_t> exact(2, 0);  // one source and the terminator
    ITEM_STATUS s = GetCall(false, kMultiSource, exact, 1);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(exact, (std::vector<int32_t>{0x06030012, kEnd}));
    std::vector<int32_t> none(17, 0);
    s = GetCall(false, kMultiSource, none, 16);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    // For a fan number without a list the length is 4 and covers the terminator. This differs from
    // a valid fan whose list is empty, which returns length 0 with the same terminator in the
    // first word.
    EXPECT_EQ(s.dataLength, 4u);
    EXPECT_EQ(none[0], kEnd);

    // 68 bytes are 17 words, the size the other reads offer, so again only the null buffer can be
    // the cause.
    for (const uint32_t id : {kMultiSource, kSioFanSource}) {
        s = GetRecord(1, ITEM_OP_STORE);
        s.data = nullptr;
        s.dataLength = 68;
        ASSERT_TRUE(plimo::CallSet(IndexOf(id), &s));
        EXPECT_EQ(s.status, ITEM_STATUS_FAILED) << std::hex << id;
    }
    s = GetRecord(1, ITEM_OP_STORE);
    s.data = nullptr;
    s.dataLength = 68;
    ASSERT_TRUE(plimo::CallGet(IndexOf(kMultiSource), &s));
    EXPECT_EQ(s.status, ITEM_STATUS_FAILED);
}

TEST_F(FanControl, SoftwareTemperatureFeedsTheFanBankAndSkipsTheCpuFan) {
    // The block is a sequence of fan and temperature pairs, not one fan followed by a list as in
    // the multi-source item.
    std::vector<int32_t> block = {1, 45, kEnd};
    Monitor().SetReg(1, 0x00, 0xE3);
    Monitor().SetReg(1, 0x1F, 0x01);
    ASSERT_EQ(GetCall(true, kSioFanSource, block).status, ITEM_STATUS_OK);
    EXPECT_EQ(Monitor().Reg(0x0C, 0x2F), 45);
    // The low five bits become 0x0B, the code that makes the fan follow the software temperature,
    // and the upper three stay: 0xE3 becomes 0xE0 | 0x0B = 0xEB.
    EXPECT_EQ(Monitor().Reg(1, 0x00), 0xEB);
    EXPECT_EQ(Monitor().Reg(1, 0x1F), 0x00);
    EXPECT_EQ(Chip().Reg(7, 0x28) & 0x10, 0x10);  // the update bit is back

    std::vector<int32_t> cpu = {0, 45, kEnd};
    // Skipping the CPU fan is not an error: the host gets OK and only the trace tells that nothing
    // was done for it.
    EXPECT_EQ(GetCall(true, kSioFanSource, cpu).status, ITEM_STATUS_OK);
    EXPECT_TRUE(Traced("Warning: Skip Fan 0 Bank = 0x2 (CPU Fan).\r\n"));

    // Not pairs, or a fan the controller has no bank for: refused, reported as failed.
    std::vector<int32_t> odd = {1, 45, 2, kEnd};
    // Three words are left once the terminator is dropped, so fan 2 has no temperature and the
    // block is refused.
    EXPECT_EQ(GetCall(true, kSioFanSource, odd).status, ITEM_STATUS_FAILED);
    EXPECT_TRUE(Traced("Error: Wrong input buffer size = 3.\r\n"));
    for (const int32_t fan : {5, 7}) {  // the table has fans 0 ... 4
        std::vector<int32_t> outside = {fan, 45, kEnd};
        EXPECT_EQ(GetCall(true, kSioFanSource, outside).status, ITEM_STATUS_FAILED);
    }
}

TEST_F(FanControl, MultiSourceSwitchProgramsTheSelectsAndKeepsTheList) {
    std::vector<int32_t> block = {1, 0x06030012, 0x06030015, kEnd};
    ASSERT_EQ(GetCall(true, kMultiSource, block).status, ITEM_STATUS_OK);
    // Only the low five bits of a select register hold the code, hence the masks. The sources go
    // to 0x00, 0x1D and 0x1E in list order; with two of them the third select takes the filler
    // 0x1F, and bit 0 of 0x1F turns multi-source mode on.
    EXPECT_EQ(Monitor().Reg(1, 0x00) & 0x1F, 0x1C);
    EXPECT_EQ(Monitor().Reg(1, 0x1D) & 0x1F, 0x10);
    EXPECT_EQ(Monitor().Reg(1, 0x1E) & 0x1F, 0x1F);
    EXPECT_EQ(Monitor().Reg(1, 0x1F) & 0x01, 0x01);

    std::vector<int32_t> out(17, 0);
    const ITEM_STATUS s = GetCall(false, kMultiSource, out, 1);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    // Two sources of 4 bytes each; the terminator is written after them but not counted.
    EXPECT_EQ(s.dataLength, 8u);
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 3),
              (std::vector<int32_t>{0x06030012, 0x06030015, kEnd}));
}

// A source without a select code, more sources than the controller follows (it follows one,
// or two or three in its multi-source mode), or no lock: nothing is stored and the controller
// is not touched.
TEST_F(FanControl, MultiSourceListsTheControllerCannotFollowAreRefused) {
    Monitor().SetReg(1, 0x00, 0x03);
    std::vector<int32_t> unknown = {1, 0x06030099, kEnd};
    EXPECT_EQ(GetCall(true, kMultiSource, unknown).status, ITEM_STATUS_OUT_OF_RANGE);
    // Each of these four sources has a select code, so the refusal comes from their number alone.
    std::vector<int32_t> four = {1, 0x06030012, 0x06030015, 0x06030014, 0x06030030, kEnd};
    EXPECT_EQ(GetCall(true, kMultiSource, four).status, ITEM_STATUS_OUT_OF_RANGE);
    // Eighteen words: the fan, sixteen times the same known source, and the terminator.
    std::vector<int32_t> tooMany(18, 0x06030012);
    tooMany[0] = 1;
    tooMany[17] = kEnd;
    EXPECT_EQ(GetCall(true, kMultiSource, tooMany).status, ITEM_STATUS_OUT_OF_RANGE);
    Fw().LockParty().HoldForever();
    std::vector<int32_t> locked = {1, 0x06030012, kEnd};
    EXPECT_EQ(GetCall(true, kMultiSource, locked).status, ITEM_STATUS_INVALID);
    Fw().LockParty().Idle();

    // Checked once after all four refusals: the preset 0x03 must have outlasted every one of them.
    EXPECT_EQ(Monitor().Reg(1, 0x00), 0x03);
    std::vector<int32_t> out(17, 0);
    const ITEM_STATUS s = GetCall(false, kMultiSource, out, 1);
    // The stored list is still empty, so the length is 0, yet the terminator is written for a host
    // that scans for it.
    EXPECT_EQ(s.dataLength, 0u);
    EXPECT_EQ(out[0], kEnd);
}

// The board's fans follow what the controller is told: a software temperature fed to chassis
// fan 1 drives it to full speed once it has had time to spin up, its low-speed circuit halves it.
TEST_F(FanControl, TheFanFollowsTheSourceAndSwitchTheItemsProgram) {
    board::FanModel& fans = board::SensorReadings::Of(GetBoard())->Fans();
    // Moves the board's clock on by the settling time before each reading, since the fan model
    // needs time to reach a new speed. A reading taken straight after a change would not show the
    // final speed.
    auto chassisFan1 = [&] {
        GetBoard().GetMachine().Clock().Advance(board::FanModel::kSettledAfterMs);
        return fans.Rpm(1);
    };
    // Taken before the hot temperature is fed in; it is the baseline that shows the speed really
    // rose.
    const uint32_t idle = chassisFan1();
    std::vector<int32_t> hot = {1, 80, kEnd};
    ASSERT_EQ(GetCall(true, kSioFanSource, hot).status, ITEM_STATUS_OK);
    const uint32_t full = chassisFan1();
    EXPECT_GT(full, idle);
    EXPECT_EQ(full, fans.RatedRpm(1));

    uint8_t block[2] = {1, 1};  // low-speed circuit on
    ITEM_STATUS s = GetRecord(0, ITEM_OP_STORE);
    s.data = block;
    s.dataLength = 2;
    ASSERT_TRUE(plimo::CallSet(IndexOf(kSysSwitch), &s));
    EXPECT_EQ(chassisFan1(), full / 2);
}

// One case per PWM-DC item: each reads its own header's bytes of the two variables.
TEST_F(FanControl, EveryHeadersPwmDcItemReadsItsOwnStoredBytes) {
    // The features offsets are not consecutive, as they go from 1 to 3, while the setup offsets
    // step by 24. Only the CPU item reports PWM and DC as 0 and 1; the others use 1 and 2.
    struct Case {
        uint32_t id;
        uint32_t featuresOffset, setupOffset;
        uint32_t pwm, dc;  // the values it reports
    };
    const Case cases[] = {{kCpuAutoDetect, 0, 0, 0, 1},
                          {kSysAutoDetect, 1, 24, 1, 2},
                          {0x04070068, 3, 48, 1, 2},
                          {0x04070058, 4, 72, 1, 2},
                          {0x04070048, 5, 96, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        // Clears all six bytes, including byte 2, which none of the five items is expected to
        // read.
        for (uint32_t offset = 0; offset < 6; ++offset) {
            SetVariableByte(u"OrvoFanSetupFeatures", offset, 0);  // detected DC
        }
        for (uint32_t record = 0; record < 5; ++record) {
            SetVariableByte(u"OrvoZFanSetupData", record * 24, 0);  // automatic
        }
        SetVariableByte(u"OrvoFanSetupFeatures", c.featuresOffset, 1);  // this one PWM
        // All five items are read each time, so an item that looks at a neighbour's byte reports
        // PWM in the wrong round and fails.
        for (const Case& other : cases) {
            EXPECT_EQ(Get(IndexOf(other.id)).value, other.id == c.id ? c.pwm : other.dc)
                << std::hex << other.id;
        }
        // Detection still says PWM for this header, so the DC answer must come from its own
        // control byte overriding it.
        SetVariableByte(u"OrvoZFanSetupData", c.setupOffset, 2);  // forced DC
        EXPECT_EQ(Get(IndexOf(c.id)).value, c.dc);
    }
}

// One case per low-speed switch: its mode follows the level its header's pad senses.
TEST_F(FanControl, EverySwitchReadsTheLevelItsHeaderSenses) {
    struct Case {
        uint32_t id, pad;
    };
    const Case cases[] = {
        {kSysSwitch, 0x080B000D}, {kAux1Switch, 0x08070011}, {0x040D005D, 0x080B0009}};
    board::PchGpioPads& pads = board::PchGpioPart::Of(GetBoard())->Pads();
    // A pad that cannot be read senses nothing.
    Driver().SetMapFilter([](uint64_t physical, uint64_t) { return physical < 0xE0000000; });
    // While the driver refuses mappings from 0xE0000000 up, the pad cannot be read and the item
    // reports FAILED rather than a made-up low level.
    EXPECT_EQ(Get(IndexOf(kSysSwitch)).status, ITEM_STATUS_FAILED);
    Driver().SetMapFilter(nullptr);
    for (const bool high : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.id << (high ? " high" : " low"));
            // All pads first get the opposite level and the case's own pad is set last, so an item
            // reading another header's pad returns the wrong value.
            for (const Case& other : cases) {
                pads.SetExternalLevel(board::pch::Pad::FromId(other.pad), !high);
            }
            pads.SetExternalLevel(board::pch::Pad::FromId(c.pad), high);
            const ITEM_STATUS s = Get(IndexOf(c.id));
            EXPECT_EQ(s.status, ITEM_STATUS_OK);
            EXPECT_EQ(s.value, high ? 1u : 0u);
        }
    }
}

// One case per fan header: the software temperature lands in the header's register of bank
// 0x0C, and the header's bank follows it as its one source; other bits stay.
TEST_F(FanControl, SoftwareTemperatureReachesEachHeadersRegister) {
    struct Case {
        int32_t fan;
        uint8_t bank, reg;
    };
    // The temperature registers lie in the shared bank 0x0C, but the source select lies in the
    // header's own bank: fan 3 takes its temperature through register 0x37 and selects it in bank
    // 9.
    const Case cases[] = {{1, 1, 0x2F}, {2, 8, 0x35}, {3, 9, 0x37}, {4, 10, 0x39}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fan);
        for (const Case& other : cases) Monitor().SetReg(0x0C, other.reg, 0);
        Monitor().SetReg(c.bank, 0x00, 0xA3);
        Monitor().SetReg(c.bank, 0x1F, 0x81);
        // Each fan gets a different temperature, 53 for fan 3, so a value that lands in another
        // header's register is told apart from the right one.
        std::vector<int32_t> block = {c.fan, 50 + c.fan, kEnd};
        ASSERT_EQ(GetCall(true, kSioFanSource, block).status, ITEM_STATUS_OK);
        for (const Case& other : cases) {
            EXPECT_EQ(Monitor().Reg(0x0C, other.reg), other.fan == c.fan ? 50 + c.fan : 0);
        }
        // 0xA3 keeps its upper bits and takes code 0x0B: 0xA0 | 0x0B = 0xAB. Bit 0 of 0x1F is
        // cleared because the software temperature is the only source.
        EXPECT_EQ(Monitor().Reg(c.bank, 0x00), 0xAB);
        EXPECT_EQ(Monitor().Reg(c.bank, 0x1F), 0x80);
    }
}

// One case per fan header and list length: the select codes go to the header's bank, each
// select keeps its upper three bits, and a list shorter than three fills the rest.
TEST_F(FanControl, MultiSourceSelectsEveryListedSourceInTheHeadersBank) {
    constexpr int32_t kCpu = 0x06030012, kPackage = 0x06030015, kBoard = 0x06030014;
    struct Case {
        std::vector<int32_t> sources;
        uint8_t select1, select2, select3;
        bool multi;
    };
    // A single source leaves the second and third selects as they were, with low bits 0. The
    // filler 0x1F appears only in multi-source mode with two sources.
    const Case cases[] = {
        {{kBoard}, 0x01, 0x00, 0x00, false},
        {{kCpu, kPackage}, 0x1C, 0x10, 0x1F, true},
        {{kCpu, kPackage, kBoard}, 0x1C, 0x10, 0x01, true},
    };
    for (const auto& [fan, bank] : {std::pair{1, 1}, {2, 8}, {3, 9}, {4, 10}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "fan " << fan << ", " << c.sources.size());
            // Each register gets its own pattern in the upper three bits and zeros below, renewed
            // for every case. With two sources the results are 0xBC, 0xD0 and 0x7F, and 0x81 in
            // register 0x1F.
            Monitor().SetReg(bank, 0x00, 0xA0);
            Monitor().SetReg(bank, 0x1D, 0xC0);
            Monitor().SetReg(bank, 0x1E, 0x60);
            Monitor().SetReg(bank, 0x1F, 0x80);
            std::vector<int32_t> block = {fan};
            block.insert(block.end(), c.sources.begin(), c.sources.end());
            block.push_back(kEnd);
            ASSERT_EQ(GetCall(true, kMultiSource, block).status, ITEM_STATUS_OK);
            EXPECT_EQ(Monitor().Reg(bank, 0x00), 0xA0 | c.select1);
            EXPECT_EQ(Monitor().Reg(bank, 0x1D), 0xC0 | c.select2);
            EXPECT_EQ(Monitor().Reg(bank, 0x1E), 0x60 | c.select3);
            EXPECT_EQ(Monitor().Reg(bank, 0x1F), c.multi ? 0x81 : 0x80);
        }
    }
}

// The controller is reprogrammed only with the global lock taken and its update bit cleared,
// and the bit is set again after the last write.
TEST_F(FanControl, ProgrammingHappensWithTheControllerHeldForUpdate) {
    // All bits are set so that the update bit 0x10 is the only one allowed to change: the writes
    // to this register may be 0xEF or 0xFF and nothing else.
    Chip().SetReg(7, 0x28, 0xFF);
    std::vector<int32_t> temperature = {1, 45, 2, 46, kEnd};
    std::vector<int32_t> sources = {3, 0x06030012, 0x06030015, 0x06030014, kEnd};
    for (std::vector<int32_t>* block : {&temperature, &sources}) {
        SCOPED_TRACE(block->size());
        GetAccessLog().Clear();
        ASSERT_EQ(
            GetCall(true, block == &temperature ? kSioFanSource : kMultiSource, *block).status,
            ITEM_STATUS_OK);
        // Follows the update bit through the writes in order. It starts false, so a monitor write
        // made before the bit was cleared fails the test.
        bool held = false;
        size_t monitorWrites = 0;
        for (const RegisterWrite& w : RegisterWrites()) {
            if (!w.monitor && w.unit == 7 && w.reg == 0x28) {
                EXPECT_EQ(w.value | 0x10, 0xFF);  // only the update bit changes
                held = (w.value & 0x10) == 0;
            }
            if (w.monitor) {
                EXPECT_TRUE(held) << "bank " << int{w.unit} << " register " << int{w.reg};
                ++monitorWrites;
            }
        }
        // Guards against passing with no writes at all. Three sources alone need four: three
        // selects and the mode register.
        EXPECT_GE(monitorWrites, 4u);
        // The last write to the update register must have set the bit again, after the monitor
        // writes that needed it clear.
        EXPECT_FALSE(held);
        EXPECT_EQ(Chip().Reg(7, 0x28), 0xFF);
    }

    // Without the lock nothing is written and the host sees no answer.
    Fw().LockParty().HoldForever();
    GetAccessLog().Clear();
    EXPECT_EQ(GetCall(true, kSioFanSource, temperature).status, ITEM_STATUS_INVALID);
    EXPECT_TRUE(RegisterWrites().empty());
    // Storing the GPU temperature needs the lock as well, although it is only read back through
    // the same item here.
    EXPECT_EQ(Set(IndexOf(kGpuTemperature), 61, ITEM_OP_STORE).status, ITEM_STATUS_INVALID);
    Fw().LockParty().Idle();
    EXPECT_EQ(Get(IndexOf(kGpuTemperature)).status, ITEM_STATUS_FAILED);  // nothing was kept
}

// A block without its terminator ends at dataLength: words beyond it are not the host's.
TEST_F(FanControl, BlocksWithoutATerminatorEndAtTheirLength) {
    std::vector<int32_t> sources = {1, 0x06030012, 0x06030015, 0x06030014, kEnd};
    ITEM_STATUS s = GetRecord(0, ITEM_OP_STORE);
    s.data = sources.data();
    // Twelve bytes cover the fan and two sources. The third source still follows in memory; had it
    // been read, the third select would hold its code 0x01 instead of the filler 0x1F.
    s.dataLength = 3 * sizeof(int32_t);
    ASSERT_TRUE(plimo::CallSet(IndexOf(kMultiSource), &s));
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(Monitor().Reg(1, 0x1E) & 0x1F, 0x1F);  // two sources, the third select unused
    std::vector<int32_t> out(17, 0);
    EXPECT_EQ(GetCall(false, kMultiSource, out, 1).dataLength, 8u);

    Monitor().SetReg(0x0C, 0x35, 0);
    std::vector<int32_t> temperatures = {1, 45, 2, 46, kEnd};
    s.data = temperatures.data();
    // Only the pair for fan 1 lies within the length. Reading on would put 46 into fan 2's
    // register 0x35, which was zeroed above to show it.
    s.dataLength = 2 * sizeof(int32_t);
    ASSERT_TRUE(plimo::CallSet(IndexOf(kSioFanSource), &s));
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(Monitor().Reg(0x0C, 0x2F), 45);
    EXPECT_EQ(Monitor().Reg(0x0C, 0x35), 0);
}

// The diagnostics each block item leaves on its main paths.
TEST_F(FanControl, BlockItemsTraceTheirSteps) {
    // `lines` must each appear as a whole trace entry during the call; their order and any further
    // lines are not checked.
    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> lines;
    };
    const auto setSwitch = [this](uint32_t id, uint8_t switchByte, uint8_t mode) {
        uint8_t block[2] = {switchByte, mode};
        ITEM_STATUS s = GetRecord(0, ITEM_OP_STORE);
        s.data = block;
        s.dataLength = 2;
        plimo::CallSet(IndexOf(id), &s);
    };
    // Takes the words by value as scratch space and drops the record, because only the traces
    // matter here.
    const auto block = [this](bool isSet, uint32_t id, std::vector<int32_t> words,
                              uint32_t value = 0) { GetCall(isSet, id, words, value); };
    // The cases run in order on one board. The first two rely on its starting state, detected PWM
    // with control 0, and the multi-source get reads the list the set before it stored.
    const Case cases[] = {
        {"PWM-DC get",
         [this] { Get(IndexOf(kSysAutoDetect)); },
         {"Group04 Auto detect - GetItem 0x4070078.\r\n",
          "Group04 GetFanModeFromNVRAM DetectMode = 1, Control = 0\r\n"}},
        {"switch get",
         [this] { Get(IndexOf(kSysSwitch)); },
         {"Group04 EQ mode - GetItem 0x40D007D, ", "Mode 1 (PWM=1, DC=0).\r\n"}},
        {"switch set",
         [&] { setSwitch(kSysSwitch, 0, 0); },
         {"Group04 EQ mode - SetItem 0x40D007D.\r\n", "DC Mode\r\n"}},
        {"software temperature",
         [&] {
             // Fan 1 is handled before fan 7 turns out to have no bank, so the traces show both
             // fans and then the error.
             block(true, kSioFanSource, {1, 45, 7, 46, kEnd});
         },
         {"SW Call SetItem 0x04060022.\r\n", "Fan 1 Bank = 0x1, Temperature = 45.\r\n",
          "Fan 7 Bank = 0xFF, Temperature = 46.\r\n", "Error: Wrong Fan 7 Bank = 0xFF.\r\n"}},
        {"multi-source set",
         [&] {
             // The item traces a count of 3 first, the fan and two sources, and then 2 for the
             // sources alone.
             block(true, kMultiSource, {1, 0x06030012, 0x06030015, kEnd});
         },
         {"Group04 MultiSource Switch - SetItem 0x40D002B.\r\n", "bSourceCnt = 00000003.\r\n",
          "bSourceCnt = 00000002:\r\n", "SetSourceCnt = 00000002:\t", "SetSource = 06030012:\t",
          "SetSource = 06030015:\t"}},
        {"multi-source get",
         [&] { block(false, kMultiSource, std::vector<int32_t>(17, 0), 1); },
         {"Group04 MultiSource Switch - GetItem 0x40D002B.\r\n", "GetSourceCnt  = 00000002:\t",
          "GetSource = 06030012:\t", "GetSource = 06030015:\t", "bSourceCnt = 00000002.\r\n"}},
        {"multi-source get without a list",
         [&] { block(false, kMultiSource, std::vector<int32_t>(17, 0), 16); },
         {"bSourceCnt = 00000001.\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps lines of an earlier case from satisfying this one.
        GetMachine().DebugOutput().clear();
        c.call();
        for (const std::string& line : c.lines) EXPECT_TRUE(Traced(line)) << line;
    }
}

TEST_F(FanControl, GpuTemperatureFailsUntilSet) {
    // Before the first set the item has no temperature to give and says so with FAILED, rather
    // than reporting 0 as if it were a reading.
    EXPECT_EQ(Get(IndexOf(kGpuTemperature)).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(Set(IndexOf(kGpuTemperature), 61, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    const ITEM_STATUS s = Get(IndexOf(kGpuTemperature));
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 61u);
}

}  // namespace
