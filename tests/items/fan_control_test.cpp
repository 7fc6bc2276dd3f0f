// Chain 3: the fan-control items through the host callbacks, against the board's Super I/O,
// hardware monitor and chipset pads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/devices/pch_gpio_part.h"
#include "board/devices/sensor_readings.h"
#include "board/devices/super_io_part.h"
#include "items/families/item_chains.h"
#include "items/framework/item_chain.h"
#include "platform_firmware_host.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

constexpr uint32_t kSysAutoDetect = 0x04070078;
constexpr uint32_t kCpuAutoDetect = 0x04060018;
constexpr uint32_t kAux1Switch = 0x040D006D;
constexpr uint32_t kSysSwitch = 0x040D007D;
constexpr uint32_t kSioFanSource = 0x04060022;
constexpr uint32_t kMultiSource = 0x040D002B;
constexpr uint32_t kGpuTemperature = 0x0406002C;
constexpr int32_t kEnd = -1;

class FanControl : public FirmwareItemTest {
  protected:
    void SetUp() override {
        FirmwareItemTest::SetUp();
        RunItemChain(kItemChain03);
        ids_ = RegisteredIds();
    }
    board::SuperIo& Chip() { return *board::SuperIoPart::Of(GetBoard()); }
    board::HardwareMonitor& Monitor() { return board::SuperIoPart::PartOf(GetBoard())->Monitor(); }
    size_t IndexOf(uint32_t id) {
        return static_cast<size_t>(std::find(ids_.begin(), ids_.end(), id) - ids_.begin());
    }
    bool Traced(const std::string& line) {
        return std::find(GetTraces().begin(), GetTraces().end(), line) != GetTraces().end();
    }
    ITEM_STATUS GetCall(bool isSet, uint32_t id, std::vector<int32_t>& block, uint32_t value = 0) {
        ITEM_STATUS s = GetRecord(value, ITEM_OP_STORE);
        s.data = block.data();
        s.dataLength = static_cast<uint32_t>(block.size() * sizeof(int32_t));
        EXPECT_TRUE(isSet ? plimo::CallSet(IndexOf(id), &s) : plimo::CallGet(IndexOf(id), &s));
        return s;
    }
    std::vector<uint32_t> ids_;
};

TEST_F(FanControl, TheChainOffersItsItemsAndKeepsTheSourceListsInternal) {
    EXPECT_EQ(ids_, (std::vector<uint32_t>{0x040600A0, 0x04070010, 0x04070070, 0x04070060,
                                           0x04070050, 0x04070040, kCpuAutoDetect, kSysAutoDetect,
                                           0x04070068, 0x04070058, 0x04070048, kSysSwitch,
                                           kAux1Switch, 0x040D005D, kSioFanSource, kMultiSource,
                                           kGpuTemperature}));
    EXPECT_EQ(Get(0).value, 23u);
    EXPECT_EQ(InfoById(IndexOf(kMultiSource)).flags, 0x08000000u);
}

TEST_F(FanControl, PwmDcModeFollowsTheControlByteOrTheDetectedMode) {
    struct Case {
        uint8_t control, detected;
        uint32_t sys, cpu;
    };
    for (const Case& c : {Case{0, 1, 1, 0}, Case{0, 0, 2, 1}, Case{2, 1, 2, 1}, Case{1, 0, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << int{c.control} << "/" << int{c.detected});
        SetVariableByte(u"OrvoZFanSetupData", 0, c.control);
        SetVariableByte(u"OrvoZFanSetupData", 24, c.control);
        SetVariableByte(u"OrvoFanSetupFeatures", 0, c.detected);
        SetVariableByte(u"OrvoFanSetupFeatures", 1, c.detected);
        EXPECT_EQ(Get(IndexOf(kSysAutoDetect)).value, c.sys);
        EXPECT_EQ(Get(IndexOf(kCpuAutoDetect)).value, c.cpu);
    }
    BreakMailbox(MailboxBreakage::kBufferUnmappable);
    EXPECT_EQ(Get(IndexOf(kSysAutoDetect)).status, ITEM_STATUS_FAILED);
}

TEST_F(FanControl, LowSpeedSwitchProgramsTheSwitchBitsAndThePins) {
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
    EXPECT_FALSE(Chip().PinIsInput(26));
    EXPECT_TRUE(Chip().PinLevel(26));
    EXPECT_TRUE(Chip().PinIsInput(27));
    EXPECT_TRUE(Traced("PWM MODE\r\n"));

    // The mode the header senses, through its chipset pad.
    board::PchGpioPart::Of(GetBoard())->Pads().SetExternalLevel(board::pch::Pad::FromId(0x080B000D), true);
    const ITEM_STATUS mode = Get(IndexOf(kSysSwitch));
    EXPECT_EQ(mode.status, ITEM_STATUS_OK);
    EXPECT_EQ(mode.value, 1u);
}

TEST_F(FanControl, BlockItemsRefuseMissingOrShortBuffersAndTouchNothing) {
    const uint8_t before = Chip().Reg(0x0D, 0xE1);
    ITEM_STATUS s = GetRecord(0, ITEM_OP_STORE);
    s.data = nullptr;
    s.dataLength = 2;
    ASSERT_TRUE(plimo::CallSet(IndexOf(kSysSwitch), &s));
    EXPECT_EQ(s.status, ITEM_STATUS_FAILED);
    uint8_t one = 1;
    s.data = &one;
    s.dataLength = 1;
    ASSERT_TRUE(plimo::CallSet(IndexOf(kSysSwitch), &s));
    EXPECT_EQ(s.status, ITEM_STATUS_DATA_TOO_SMALL);
    EXPECT_EQ(s.dataLength, 1u);
    EXPECT_EQ(Chip().Reg(0x0D, 0xE1), before);

    std::vector<int32_t> list = {1, 0x06030012, 0x06030015, kEnd};
    ASSERT_EQ(GetCall(true, kMultiSource, list).status, ITEM_STATUS_OK);
    std::vector<int32_t> shortBlock(2, 0x5A5A5A5A);  // three words needed
    const ITEM_STATUS got = GetCall(false, kMultiSource, shortBlock, 1);
    EXPECT_EQ(got.status, ITEM_STATUS_DATA_TOO_SMALL);
    EXPECT_EQ(shortBlock, (std::vector<int32_t>(2, 0x5A5A5A5A)));
}

TEST_F(FanControl, SoftwareTemperatureFeedsTheFanBankAndSkipsTheCpuFan) {
    std::vector<int32_t> block = {1, 45, kEnd};
    Monitor().SetReg(1, 0x00, 0xE3);
    Monitor().SetReg(1, 0x1F, 0x01);
    ASSERT_EQ(GetCall(true, kSioFanSource, block).status, ITEM_STATUS_OK);
    EXPECT_EQ(Monitor().Reg(0x0C, 0x2F), 45);
    EXPECT_EQ(Monitor().Reg(1, 0x00), 0xEB);
    EXPECT_EQ(Monitor().Reg(1, 0x1F), 0x00);
    EXPECT_EQ(Chip().Reg(7, 0x28) & 0x10, 0x10);  // the update bit is back

    std::vector<int32_t> cpu = {0, 45, kEnd};
    EXPECT_EQ(GetCall(true, kSioFanSource, cpu).status, ITEM_STATUS_OK);
    EXPECT_TRUE(Traced("Warning: Skip Fan 0 Bank = 0x2 (CPU Fan).\r\n"));

    // Not pairs, or a fan the controller has no bank for: refused, reported as failed.
    std::vector<int32_t> odd = {1, 45, 2, kEnd};
    EXPECT_EQ(GetCall(true, kSioFanSource, odd).status, ITEM_STATUS_FAILED);
    EXPECT_TRUE(Traced("Error: Wrong input buffer size = 3.\r\n"));
    std::vector<int32_t> outside = {7, 45, kEnd};
    EXPECT_EQ(GetCall(true, kSioFanSource, outside).status, ITEM_STATUS_FAILED);
}

TEST_F(FanControl, MultiSourceSwitchProgramsTheSelectsAndKeepsTheList) {
    std::vector<int32_t> block = {1, 0x06030012, 0x06030015, kEnd};
    ASSERT_EQ(GetCall(true, kMultiSource, block).status, ITEM_STATUS_OK);
    EXPECT_EQ(Monitor().Reg(1, 0x00) & 0x1F, 0x1C);
    EXPECT_EQ(Monitor().Reg(1, 0x1D) & 0x1F, 0x10);
    EXPECT_EQ(Monitor().Reg(1, 0x1E) & 0x1F, 0x1F);
    EXPECT_EQ(Monitor().Reg(1, 0x1F) & 0x01, 0x01);

    std::vector<int32_t> out(17, 0);
    const ITEM_STATUS s = GetCall(false, kMultiSource, out, 1);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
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
    std::vector<int32_t> four = {1, 0x06030012, 0x06030015, 0x06030014, 0x06030030, kEnd};
    EXPECT_EQ(GetCall(true, kMultiSource, four).status, ITEM_STATUS_OUT_OF_RANGE);
    std::vector<int32_t> tooMany(18, 0x06030012);
    tooMany[0] = 1;
    tooMany[17] = kEnd;
    EXPECT_EQ(GetCall(true, kMultiSource, tooMany).status, ITEM_STATUS_OUT_OF_RANGE);
    Fw().LockParty().HoldForever();
    std::vector<int32_t> locked = {1, 0x06030012, kEnd};
    EXPECT_EQ(GetCall(true, kMultiSource, locked).status, ITEM_STATUS_INVALID);
    Fw().LockParty().Idle();

    EXPECT_EQ(Monitor().Reg(1, 0x00), 0x03);
    std::vector<int32_t> out(17, 0);
    const ITEM_STATUS s = GetCall(false, kMultiSource, out, 1);
    EXPECT_EQ(s.dataLength, 0u);
    EXPECT_EQ(out[0], kEnd);
}

// The board's fans follow what the controller is told: a software temperature fed to chassis
// fan 1 drives it to full speed, its low-speed circuit halves it.
TEST_F(FanControl, TheFanFollowsTheSourceAndSwitchTheItemsProgram) {
    board::SensorReadings& readings = *board::SensorReadings::Of(GetBoard());
    auto chassisFan1 = [&] { return readings.FanSpeed(0x3A); };
    const uint32_t idle = chassisFan1();
    std::vector<int32_t> hot = {1, 80, kEnd};
    ASSERT_EQ(GetCall(true, kSioFanSource, hot).status, ITEM_STATUS_OK);
    const uint32_t full = chassisFan1();
    EXPECT_GT(full, idle);
    EXPECT_EQ(full, readings.RatedRpm(1));

    uint8_t block[2] = {1, 1};  // low-speed circuit on
    ITEM_STATUS s = GetRecord(0, ITEM_OP_STORE);
    s.data = block;
    s.dataLength = 2;
    ASSERT_TRUE(plimo::CallSet(IndexOf(kSysSwitch), &s));
    EXPECT_EQ(chassisFan1(), full / 2);
}

TEST_F(FanControl, GpuTemperatureFailsUntilSet) {
    EXPECT_EQ(Get(IndexOf(kGpuTemperature)).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(Set(IndexOf(kGpuTemperature), 61, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    const ITEM_STATUS s = Get(IndexOf(kGpuTemperature));
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 61u);
}

}  // namespace
