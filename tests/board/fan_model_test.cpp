// The board's fans as a driver of the hardware monitor sees them through its ports: the duty
// the controller drives, the way the header is driven, and the speed the tach reports as the
// fan settles on the board's clock, also across commands on a board state directory.
#include "board/devices/fan_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/devices/hardware_monitor.h"
#include "board/firmware/smm/smm_variables.h"
#include "board/firmware/smm/variable_smi_client.h"
#include "board/profile/board_time.h"
#include "board/profile/pch_gpio_part.h"
#include "board/profile/sensor_readings.h"
#include "board/profile/super_io_part.h"
#include "support/board_fixture.h"

namespace {

using namespace contracts::fan;

constexpr unsigned kCpuFan = 0, kChassis1 = 1, kPump = 4;

// The monitor's ports as a kernel driver uses them: bank select at index 0x4E keeps its high
// nibble.
void SelectBank(board::Machine& m, uint8_t bank) {
    m.PortOut(0x295, 0x4E, 1);
    const uint32_t old = m.PortIn(0x296, 1);
    m.PortOut(0x295, 0x4E, 1);
    m.PortOut(0x296, (old & 0xF0) | bank, 1);
}
void HwmWrite(board::Machine& m, uint8_t bank, uint8_t reg, uint8_t value) {
    SelectBank(m, bank);
    m.PortOut(0x295, reg, 1);
    m.PortOut(0x296, value, 1);
}
uint8_t HwmRead(board::Machine& m, uint8_t bank, uint8_t reg) {
    SelectBank(m, bank);
    m.PortOut(0x295, reg, 1);
    return static_cast<uint8_t>(m.PortIn(0x296, 1));
}
// The tach as the sensor items read it: high byte first from the readings window.
uint32_t Tach(board::Machine& m, unsigned fan) {
    const uint16_t port = 0xA00 + kOutputs[fan].tachRegister;
    const uint32_t high = m.PortIn(port, 1);
    return high << 8 | m.PortIn(port + 1, 1);
}
// Takes the output over from the curve, as fancontrol does before it writes a duty.
void DriveManually(board::Machine& m, unsigned fan, uint8_t duty) {
    HwmWrite(m, kOutputs[fan].bank, kControlMode, kModeManual);
    HwmWrite(m, kOutputs[fan].bank, kDuty, duty);
}

class FanModelTest : public bsp_test::BoardTest {
  protected:
    board::FanModel& Fans() { return board::SensorReadings::Of(GetBoard())->Fans(); }
    board::SensorReadings& Readings() { return *board::SensorReadings::Of(GetBoard()); }
    void Run(uint64_t ms) { GetMachine().Clock().Advance(ms); }
    void SetSense(unsigned fan, bool pwmFan) {
        board::PchGpioPart::Of(GetBoard())
            ->Pads()
            .SetExternalLevel(board::pch::Pad::FromId(kOutputs[fan].sensePad), pwmFan);
    }
};

// A written duty moves the fan along target + (start - target) * e^(-t / 300 ms), up and down,
// and a fan whose drive has stopped reads 0 once it has run down.
TEST_F(FanModelTest, AWrittenDutySettlesTheFanOverAboutASecond) {
    ASSERT_EQ(Tach(GetMachine(), kCpuFan), 1026u);  // idle: 42 degrees on the curve, 2200 rated
    DriveManually(GetMachine(), kCpuFan, 255);
    EXPECT_EQ(HwmRead(GetMachine(), kOutputs[kCpuFan].bank, kDuty), 255);
    EXPECT_EQ(Tach(GetMachine(), kCpuFan), 1026u);  // nothing moves without time
    struct Point {
        uint64_t atMs;
        uint32_t rpm;
    };
    uint64_t now = 0;
    for (const Point& p :
         {Point{100, 1359}, {300, 1768}, {600, 2041}, {1000, 2158}, {3000, 2200}}) {
        Run(p.atMs - now);
        now = p.atMs;
        EXPECT_EQ(Tach(GetMachine(), kCpuFan), p.rpm) << "at " << p.atMs << " ms";
    }
    HwmWrite(GetMachine(), kOutputs[kCpuFan].bank, kDuty, 0);  // below the stall duty
    now = 0;
    for (const Point& p : {Point{100, 1576}, {300, 808}, {600, 297}, {1000, 79}, {1500, 0}}) {
        Run(p.atMs - now);
        now = p.atMs;
        EXPECT_EQ(Tach(GetMachine(), kCpuFan), p.rpm) << "down at " << p.atMs << " ms";
    }
}

// The speed a drive gives a fan of 1600 rpm: PWM or DC as the output control or the
// mode-sense pad says, each with its stall point; a three-pin fan on a PWM output runs at full
// speed whatever the duty.
TEST_F(FanModelTest, TheDriveDependsOnTheOutputModeAndTheFanOnTheHeader) {
    struct Case {
        uint8_t control;
        bool pwmFan;  // what the mode-sense pad reads
        uint8_t duty;
        bool dc;
        uint32_t rpm;
    };
    const Case cases[] = {
        {kOutputPwm, true, 255, false, 1600},    {kOutputPwm, true, 128, false, 803},
        {kOutputPwm, true, 51, false, 320},      {kOutputPwm, true, 50, false, 0},
        {kOutputDc, true, 128, true, 803},       {kOutputDc, true, 64, true, 401},
        {kOutputDc, true, 63, true, 0},          {kOutputPwm, false, 0, false, 1600},
        {kOutputBySense, false, 100, true, 627}, {kOutputBySense, false, 63, true, 0},
        {kOutputBySense, true, 50, false, 0},    {kOutputBySense, true, 100, false, 627},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << int{c.control} << ", PWM fan " << c.pwmFan
                                        << ", duty " << int{c.duty});
        SetSense(kChassis1, c.pwmFan);
        HwmWrite(GetMachine(), kOutputs[kChassis1].bank, kOutputControl, c.control);
        DriveManually(GetMachine(), kChassis1, c.duty);
        Run(board::FanModel::kSettledAfterMs);
        EXPECT_EQ(Fans().DrivesDc(kChassis1), c.dc);
        EXPECT_EQ(Tach(GetMachine(), kChassis1), c.rpm);
    }
    // The low-speed circuit halves whatever the drive gives.
    board::SuperIoPart::Of(GetBoard())->SetReg(kLowSpeedDevice, kLowSpeedRegister, 0x01);
    Run(board::FanModel::kSettledAfterMs);
    EXPECT_EQ(Tach(GetMachine(), kChassis1), 313u);
}

// In the automatic mode the duty follows the curve at the selected temperature: the first
// point's duty below it, linear between points, the last above; switched to manual, the output
// keeps its duty until one is written.
TEST_F(FanModelTest, TheAutomaticModeFollowsTheCurveAndCanBeSwitchedOff) {
    const uint8_t bank = kOutputs[kPump].bank;  // follows the CPU temperature
    const uint8_t curve[] = {20, 40, 60, 70, 50, 100, 200, 250};
    for (uint8_t i = 0; i < 8; ++i)
        HwmWrite(GetMachine(), bank, uint8_t(kCurveTemperature + i), curve[i]);
    struct Case {
        int celsius;
        uint8_t duty;
    };
    for (const Case& c : {Case{-10, 50},
                          {20, 50},
                          {30, 75},
                          {40, 100},
                          {55, 175},
                          {65, 225},
                          {70, 250},
                          {100, 250}}) {
        Readings().SetTemperature(board::HardwareMonitor::kCpuTemperature, c.celsius);
        EXPECT_EQ(HwmRead(GetMachine(), bank, kDuty), c.duty) << c.celsius << " degrees";
    }
    Readings().SetTemperature(board::HardwareMonitor::kCpuTemperature, 55);
    HwmWrite(GetMachine(), bank, kDuty, 10);  // the chip's to set in the automatic mode
    EXPECT_EQ(HwmRead(GetMachine(), bank, kDuty), 175);
    Run(board::FanModel::kSettledAfterMs);
    EXPECT_EQ(Tach(GetMachine(), kPump), 2800u * 175 / 255);

    HwmWrite(GetMachine(), bank, kControlMode, kModeManual);
    Readings().SetTemperature(board::HardwareMonitor::kCpuTemperature, 90);
    EXPECT_EQ(HwmRead(GetMachine(), bank, kDuty), 175);
    HwmWrite(GetMachine(), bank, kDuty, 80);
    Run(board::FanModel::kSettledAfterMs);
    EXPECT_EQ(HwmRead(GetMachine(), bank, kDuty), 80);
    EXPECT_EQ(Tach(GetMachine(), kPump), 2800u * 80 / 255);
}

TEST_F(FanModelTest, AHeaderWithoutAFanReadsZeroWhateverItsDrive) {
    Fans().SetRatedRpm(kChassis1, 0);
    DriveManually(GetMachine(), kChassis1, 255);
    Run(1);
    EXPECT_EQ(Fans().TargetRpm(kChassis1), 0u);
    Run(board::FanModel::kSettledAfterMs);
    EXPECT_EQ(Tach(GetMachine(), kChassis1), 0u);
    EXPECT_EQ(Tach(GetMachine(), 2), 0u);  // chassis header 2 is empty on the built-in board
}

// At every boot the firmware gives each output the drive its setup record's control byte
// asks for, and leaves the bank select as it found it.
TEST_F(FanModelTest, EachBootDrivesTheHeadersAsTheirSetupRecordsAsk) {
    constexpr EFI_GUID kSetupGuid = {
        0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
    board::SmmVariables& smm = *board::SmmVariables::Of(GetBoard());
    ASSERT_TRUE(smm.BootTo(board::SmmVariables::Phase::kRuntime)) << smm.Error();
    std::vector<uint8_t> setup;
    uint32_t attributes = 0;
    board::VariableSmiClient client(*smm.Environment());
    ASSERT_EQ(client.GetVariable(u"OrvoZFanSetupData", kSetupGuid, &attributes, &setup, 4096),
              EFI_SUCCESS);
    ASSERT_EQ(setup.size(), 5u * 24);
    setup[0] = kOutputDc;
    setup[24] = kOutputPwm;
    setup[96] = 7;  // no such drive: by the pin
    ASSERT_EQ(client.SetVariable(u"OrvoZFanSetupData", kSetupGuid, attributes, setup), EFI_SUCCESS);
    board::HardwareMonitor& monitor = board::SuperIoPart::PartOf(GetBoard())->Monitor();
    monitor.SetReg(kOutputs[kPump].bank, kOutputControl, kOutputDc);
    monitor.SetBankSelect(0x83);
    EXPECT_FALSE(Fans().DrivesDc(kCpuFan));  // the new setting waits for the next boot

    smm.Reset();
    ASSERT_TRUE(smm.BootTo(board::SmmVariables::Phase::kRuntime)) << smm.Error();
    const uint8_t expected[] = {kOutputDc, kOutputPwm, kOutputBySense, kOutputBySense,
                                kOutputBySense};
    for (unsigned fan = 0; fan < board::FanModel::kFans; ++fan)
        EXPECT_EQ(monitor.Reg(kOutputs[fan].bank, kOutputControl), expected[fan]) << "fan " << fan;
    EXPECT_TRUE(Fans().DrivesDc(kCpuFan));
    EXPECT_EQ(monitor.BankSelect(), 0x83);
}

uint64_t g_wallMs = 0;
uint64_t FakeWallClock() { return g_wallMs; }

class BoardTimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_wallMs = 1'700'000'000'000;
        board::BoardTime::SetWallClock(&FakeWallClock);
    }
    void TearDown() override { board::BoardTime::SetWallClock(nullptr); }
    std::unique_ptr<board::Board> Open(board::LockMode mode = board::LockMode::kExclusive) {
        std::string error;
        auto b = board::Board::Open(dir_.Path(), error, mode);
        EXPECT_NE(b, nullptr) << error;
        return b;
    }
    void Save(board::Board& b) {
        std::string error;
        EXPECT_TRUE(b.Save(error)) << error;
    }
    static uint32_t CpuFan(board::Board& b) {
        return board::SensorReadings::Of(b)->Fans().Rpm(kCpuFan);
    }
    bsp_test::TempDir dir_;
};

// The next command finds the board run on by the time since the last one saved it, at most a
// day, and no time at all when the wall clock went back.
TEST_F(BoardTimeTest, TheBoardRunsOnBetweenCommands) {
    {
        auto b = Open();
        DriveManually(b->GetMachine(), kCpuFan, 255);
        Save(*b);
        EXPECT_EQ(CpuFan(*b), 1026u);
    }
    g_wallMs += 300;
    EXPECT_EQ(CpuFan(*Open(board::LockMode::kShared)), 1768u);  // a reader changes nothing
    g_wallMs += 300;
    {
        auto b = Open();
        EXPECT_EQ(CpuFan(*b), 2041u);
        b->GetMachine().Clock().Advance(1000);
        EXPECT_EQ(CpuFan(*b), 2194u);
        HwmWrite(b->GetMachine(), kOutputs[kCpuFan].bank, kDuty, 128);
        Save(*b);
    }
    g_wallMs -= 5000;
    EXPECT_EQ(CpuFan(*Open()), 2194u);
    g_wallMs += 3ull * 24 * 60 * 60 * 1000;
    auto b = Open();
    EXPECT_EQ(CpuFan(*b), 2200u * 128 / 255);
    EXPECT_EQ(board::BoardTime::Of(*b)->CatchUp(), 0u);
    g_wallMs += 40;
    EXPECT_EQ(board::BoardTime::Of(*b)->CatchUp(), 40u);  // a host that keeps the board open
}

// The watchdog's part of a second counts too: three commands 1.5 s apart take three seconds.
TEST_F(BoardTimeTest, TheWatchdogCountsAcrossCommands) {
    {
        auto b = Open();
        board::SuperIo& chip = *board::SuperIoPart::Of(*b);
        chip.SetReg(0x08, 0x30, 0x01);
        chip.SetReg(0x08, 0xF6, 10);
        Save(*b);
    }
    for (int i = 0; i < 2; ++i) {
        g_wallMs += 1500;
        Save(*Open());
    }
    EXPECT_EQ(board::SuperIoPart::Of(*Open())->WatchdogCount(), 7);
}

}  // namespace
