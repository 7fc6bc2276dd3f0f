// Chain 5: the monitored readings through the host callbacks, read from the board's sensor
// window, and the scaling of each kind at its edges.
#include "items/families/sensor_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "board/firmware/global_lock_party.h"
#include "board/profile/sensor_readings.h"
#include "board/profile/super_io_part.h"
#include "items/families/item_chains.h"
#include "items/framework/item_chain.h"
#include "platform_firmware_host.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

// The cases place readings in the board's sensor model, load chain 5 and check what Get returns,
// while the scaling functions are also called directly with raw bytes. The access log shows which
// ports a Get read, so it is cleared just before the call under study. RunItemChain() must come
// before IndexOf(). Stored fan limits and a broken mailbox must be in place before the chain runs,
// because the item descriptions checked afterwards depend on them.
class SensorItems : public FirmwareItemTest {
  protected:
    board::SensorReadings& Readings() { return *board::SensorReadings::Of(GetBoard()); }
    size_t IndexOf(uint32_t id) {
        const std::vector<uint32_t> ids = RegisteredIds();
        return static_cast<size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
    }
    // Counts port reads from 0xA00 up to 0xAFF; writes and other ports are left out.
    size_t WindowReads() {
        size_t reads = 0;
        for (const board::Access& a : GetAccessLog().Entries()) {
            if (a.kind == board::AccessKind::kPortRead && a.address >= 0xA00 && a.address < 0xB00)
                ++reads;
        }
        return reads;
    }
};

TEST(SensorScaling, EachKindAtItsEdges) {
    struct Voltage {
        uint8_t reg, raw;
        uint32_t r2, r3;
        bool core;
        uint32_t millivolts;
    };
    // The rows with resistors fit 8 mV per count times (r2 + r3) / r3: 125 * 8 * 12000 / 1000 =
    // 12000. The core row with raw 0 gives 8 * 1009 / 909 = 8.88, rounded to 9.
    const Voltage voltages[] = {
        {0x04, 125, 11000, 1000, false, 12000},  // +12V
        {0x01, 125, 12000, 3000, false, 5000},   // +5V
        {0x03, 206, 0, 0, false, 3296},          // +3.3V, 16 mV per count
        {0x00, 150, 100, 909, true, 1332},       // core: 1332.01, remainder below half
        {0x00, 0, 100, 909, true, 9},            // a raw 0 counts as one
        {0x0A, 0, 0, 0, false, 0},
        {0x0A, 255, 0, 0, false, 4080},
    };
    for (const Voltage& v : voltages) {
        SCOPED_TRACE(testing::Message() << "reg " << int{v.reg} << " raw " << int{v.raw});
        EXPECT_EQ(ScaleVoltage(v.reg, v.raw, 0, v.r2, v.r3, v.core), v.millivolts);
    }
    // The byte is signed and the result is in tenths of a degree: 0xE7 is -25, giving -250.
    EXPECT_EQ(ScaleTemperature(0xE7), -250);
    EXPECT_EQ(ScaleTemperature(0x4B), 750);
    EXPECT_EQ(ScaleTemperature(0x80), -1280);
    EXPECT_EQ(ScaleTemperature(0x7F), 1270);
    // The arguments are the high and low byte of the speed. A reading of 164 counts as a
    // standstill, and 165 is the first one reported.
    EXPECT_EQ(ScaleFanSpeed(0, 164), 0u);
    EXPECT_EQ(ScaleFanSpeed(0, 165), 165u);
    EXPECT_EQ(ScaleFanSpeed(0xFF, 0xFF), 65535u);
    EXPECT_EQ(sizeof(SENSOR_DESC), 47u);
}

TEST_F(SensorItems, ReadingsComeScaledFromTheWindowHighFanByteFirst) {
    Readings().SetTemperature(0x52, -25);
    Readings().SetTemperature(0x71, 80);  // the CPU fan at full duty: its rated speed
    Readings().Fans().SetRatedRpm(0, 1234);
    Readings().Fans().Settle();
    Readings().SetCounts(0x04, 125);
    RunItemChain(kItemChain05);
    ASSERT_EQ(RegisteredIds().size(), 14u);

    EXPECT_EQ(static_cast<int32_t>(Get(IndexOf(0x06030015)).value), -250);
    EXPECT_EQ(Get(IndexOf(0x06020061)).value, 12000u);

    GetAccessLog().Clear();
    const ITEM_STATUS fan = Get(IndexOf(0x06040013));
    EXPECT_EQ(fan.status, ITEM_STATUS_OK);
    EXPECT_EQ(fan.value, 1234u);
    std::vector<uint32_t> ports;
    for (const board::Access& a : GetAccessLog().Entries()) {
        if (a.kind == board::AccessKind::kPortRead && a.address >= 0xA00 && a.address < 0xB00)
            ports.push_back(a.address);
    }
    EXPECT_EQ(ports, (std::vector<uint32_t>{0xA3C, 0xA3D}));

    ITEM_STATUS set = GetRecord(5, ITEM_OP_STORE);
    ASSERT_TRUE(plimo::CallSet(IndexOf(0x06030012), &set));
    EXPECT_EQ(set.status, ITEM_STATUS_UNSUPPORTED);
}

// One case per sensor: each reads its own registers of the window and scales them by its
// kind (every register holds a different reading, so a wrong entry shows).
TEST_F(SensorItems, EverySensorReadsItsOwnRegisters) {
    board::HardwareMonitor& monitor = board::SuperIoPart::PartOf(GetBoard())->Monitor();
    monitor.SetReadRefresh(nullptr);  // the window holds what the test puts there
    struct Case {
        uint32_t id;
        std::vector<std::pair<uint8_t, uint8_t>> registers;
        int32_t value;
    };
    const Case cases[] = {
        {0x06030012, {{0x71, 30}}, 300},                   // CPU
        {0x06030015, {{0x52, 41}}, 410},                   // CPU Package
        {0x06030014, {{0x10, 0xF6}}, -100},                // MotherBoard
        {0x06040013, {{0x3C, 0x05}, {0x3D, 0xDC}}, 1500},  // CPU Fan
        {0x06040073, {{0x3A, 0x04}, {0x3B, 0xB0}}, 1200},  // Chassis Fan 1
        {0x06040083, {{0x40, 0x03}, {0x41, 0x84}}, 900},   // Chassis Fan 2
        {0x06040093, {{0x42, 0x02}, {0x43, 0x58}}, 600},   // Chassis Fan 3
        {0x060400A3, {{0x44, 0x0B}, {0x45, 0xB8}}, 3000},  // AIO Pump
        {0x06020011, {{0x00, 150}}, 1332},                 // CPU Core Voltage: 8 mV, 100/909
        {0x06020061, {{0x04, 125}}, 12000},                // +12V: 8 mV, 11000/1000
        {0x06020062, {{0x01, 125}}, 5000},                 // +5V: 8 mV, 12000/3000
        {0x06020063, {{0x03, 206}}, 3296},                 // +3.3V: 16 mV
        {0x06020064, {{0x0A, 84}}, 1344},                  // DRAM Voltage: 16 mV
    };
    for (const Case& c : cases) {
        for (const auto& [reg, value] : c.registers) monitor.SetReading(reg, value);
    }
    RunItemChain(kItemChain05);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        const ITEM_STATUS s = Get(IndexOf(c.id));
        EXPECT_EQ(s.status, ITEM_STATUS_OK);
        EXPECT_EQ(static_cast<int32_t>(s.value), c.value);
    }
}

TEST_F(SensorItems, FanMinimumIsTheStoredLowSpeedLimit) {
    SetVariableByte(u"OrvoZFanSetupData", 7, 0);        // CPU fan: no limit
    SetVariableByte(u"OrvoZFanSetupData", 24 + 7, 5);   // chassis fan 1: 600 rpm
    SetVariableByte(u"OrvoZFanSetupData", 24 + 8, 0x5A);  // the record's next byte is not it
    SetVariableByte(u"OrvoZFanSetupData", 96 + 7, 3);   // the pump: 400 rpm
    RunItemChain(kItemChain05);
    EXPECT_EQ(InfoById(IndexOf(0x060400A3)).minimum, 400u);
    EXPECT_EQ(InfoById(IndexOf(0x06040013)).minimum, 0u);
    EXPECT_EQ(InfoById(IndexOf(0x06040073)).minimum, 600u);
    EXPECT_EQ(InfoById(IndexOf(0x06040083)).minimum, 300u);  // the board's default byte 2
    EXPECT_EQ(InfoById(IndexOf(0x06030012)).count, 701u);
    EXPECT_EQ(InfoById(IndexOf(0x060400A3)).count, 7201u);
}

TEST_F(SensorItems, AnUnreadableLowSpeedByteKeepsTheDefaultLimit) {
    BreakMailbox(MailboxBreakage::kNoSmiPort);
    RunItemChain(kItemChain05);
    for (const uint32_t fan : {0x06040013u, 0x06040073u, 0x06040083u, 0x06040093u, 0x060400A3u}) {
        EXPECT_EQ(InfoById(IndexOf(fan)).minimum, 200u) << std::hex << fan;
    }
}

TEST_F(SensorItems, WithoutTheGlobalLockNoPortIsReadAndNoStatusWritten) {
    RunItemChain(kItemChain05);
    Fw().LockParty().HoldForever();
    GetAccessLog().Clear();
    for (const uint32_t id : {0x06030014u, 0x06040013u, 0x06020061u}) {  // each kind
        SCOPED_TRACE(testing::Message() << std::hex << id);
        const ITEM_STATUS s = Get(IndexOf(id));
        EXPECT_EQ(s.status, ITEM_STATUS_INVALID);
        EXPECT_EQ(s.value, 0x12345678u);
    }
    EXPECT_EQ(WindowReads(), 0u);
}

// A count of 0 reads as one count on the core voltage alone.
TEST_F(SensorItems, OnlyTheCoreVoltageReadsAZeroCountAsOne) {
    board::HardwareMonitor& monitor = board::SuperIoPart::PartOf(GetBoard())->Monitor();
    monitor.SetReadRefresh(nullptr);
    monitor.SetReading(0x00, 0);  // CPU Core Voltage
    monitor.SetReading(0x03, 0);  // +3.3V
    RunItemChain(kItemChain05);
    EXPECT_EQ(Get(IndexOf(0x06020011)).value,
              contracts::monitor::Millivolts(0x00, 1, 0, 100, 909, false));
    EXPECT_EQ(Get(IndexOf(0x06020063)).value, 0u);
}

}  // namespace
