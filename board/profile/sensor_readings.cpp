/*
 * Sets up the board's temperatures, voltages and fans, and saves the fans' ratings and speeds. The
 * constructor seeds the monitor with idle readings, gives the fans their ratings and temperature
 * sources, and then registers two state entries. Temperatures and counts are read from the monitor
 * on each call and not cached here, so the monitor stays the one holder of them. The automatic
 * curve is programmed only by the fallback of the speeds entry.
 */
#include "board/profile/sensor_readings.h"

#include <algorithm>

#include "board/devices/hardware_monitor.h"
#include "board/machine/byte_codec.h"
#include "board/profile/pch_gpio_part.h"
#include "board/profile/super_io_part.h"

namespace board {

namespace {

using namespace contracts::fan;

struct Seed {
    uint8_t reg, value;
};
// The voltage counts are steps of 8 mV at the pin: 125 counts are 1000 mV, which stands for 12 V
// on one rail and 5 V on another because each rail is scaled down differently.
constexpr Seed kIdleReadings[] = {
    {HardwareMonitor::kCpuTemperature, 42},
    {HardwareMonitor::kPackageTemperature, 45},
    {HardwareMonitor::kBoardTemperature, 33},
    {0x00, 135},  // core: 1080 mV at the pin, 1.199 V
    {0x04, 125},  // +12V: 12.000 V
    {0x01, 125},  // +5V: 5.000 V
    {0x03, 206},  // +3.3V: 3.296 V
    {0x0A, 84},   // DRAM: 1.344 V
};

// Indexed like kSourceSelects and kOutputs, so the three must keep one order. A rating of 0 is an
// empty header.
constexpr uint16_t kRatedRpm[FanModel::kFans] = {2200, 1600, 0, 0, 2800};
constexpr uint8_t kSourceSelects[FanModel::kFans] = {kSourceCpu, kSourceBoard, kSourceBoard,
                                                     kSourceBoard, kSourceCpu};
// 30 % at 30 degrees and below, full duty at 80 degrees and above.
constexpr int8_t kCurveTemperatures[kCurvePoints] = {30, 50, 65, 80};
// Duties are parts of 255: 77 is about 30 %, 148 about 58 % and 201 about 79 %.
constexpr uint8_t kCurveDuties[kCurvePoints] = {77, 148, 201, 255};

constexpr uint32_t kSpeedsVersion = 1;

void AddSensorReadings(Board& board) {
    board.Add<SensorReadings>(SensorReadings::kPartName, board);
}

}  // namespace

// After the Super I/O, whose hardware monitor carries the readings and drives the fans, and
// the chipset pads, which sense the kind of fan on each header.
BSP_BOARD_PART(SensorReadings::kPartName, 8, AddSensorReadings);

// Both the Super I/O and the pads must be on the board already, since their pointers are used at
// once. monitor_ is declared before fans_ and so is ready when fans_ is built from it.
SensorReadings::SensorReadings(Board& board)
    : monitor_(SuperIoPart::PartOf(board)->Monitor()),
      fans_(monitor_, SuperIoPart::PartOf(board)->Chip(), PchGpioPart::Of(board)->Pads(),
            board.GetMachine().Clock()) {
    for (const Seed& s : kIdleReadings) monitor_.SetReading(s.reg, s.value);
    for (unsigned i = 0; i < FanModel::kFans; ++i) {
        fans_.SetRatedRpm(i, kRatedRpm[i]);
        monitor_.SetReg(kOutputs[i].bank, kSourceSelect, kSourceSelects[i]);
    }
    board.GetState().Add(
        kPartName, [this] { return SaveRatings(); },
        [this](const std::vector<uint8_t>& blob) { return LoadRatings(blob); });
    // A board state without fan speeds comes from before the controller had its automatic
    // mode: it gets the power-on programming, and the fans their speeds.
    board.GetState().Add(
        kSpeedsPart, [this] { return SaveSpeeds(); },
        [this](const std::vector<uint8_t>& blob) { return LoadSpeeds(blob); },
        [this] {
            // The outputs get their mode and curve first, so that the fans settle under the new
            // programming.
            ProgramController();
            fans_.Settle();
        });
}

void SensorReadings::ProgramController() {
    for (const FanOutput& o : kOutputs) {
        monitor_.SetReg(o.bank, kControlMode, kModeAutomatic);
        monitor_.SetReg(o.bank, kOutputControl, kOutputBySense);
        for (unsigned p = 0; p < kCurvePoints; ++p) {
            // Curve points sit in consecutive registers: p = 2 puts 65 degrees and duty 201 two
            // registers after the first of each kind.
            monitor_.SetReg(o.bank, uint8_t(kCurveTemperature + p),
                            static_cast<uint8_t>(kCurveTemperatures[p]));
            monitor_.SetReg(o.bank, uint8_t(kCurveDuty + p), kCurveDuties[p]);
        }
    }
}

int SensorReadings::Temperature(uint8_t reg) const {
    // The cast restores the sign: a stored 0xF6 is -10 degrees, not 246.
    return static_cast<int8_t>(monitor_.Reading(reg));
}

void SensorReadings::SetTemperature(uint8_t reg, int celsius) {
    // Clamping keeps an extreme value from wrapping: 200 is stored as 127, where a bare cast would
    // make it -56.
    monitor_.SetReading(reg, static_cast<uint8_t>(std::clamp(celsius, -128, 127)));
}

uint8_t SensorReadings::Counts(uint8_t reg) const { return monitor_.Reading(reg); }
void SensorReadings::SetCounts(uint8_t reg, uint8_t counts) { monitor_.SetReading(reg, counts); }

std::vector<uint8_t> SensorReadings::SaveRatings() const {
    std::vector<uint8_t> out;
    for (unsigned i = 0; i < FanModel::kFans; ++i) {
        // Low byte first, as LoadLe16 expects: 2200 is 0x0898 and is saved as 0x98, 0x08.
        out.push_back(static_cast<uint8_t>(fans_.RatedRpm(i)));
        out.push_back(static_cast<uint8_t>(fans_.RatedRpm(i) >> 8));
    }
    return out;
}

std::string SensorReadings::LoadRatings(const std::vector<uint8_t>& blob) {
    // Checked before any rating is set, so a refused blob leaves the fans alone.
    if (blob.size() != 2 * FanModel::kFans) {
        return "the fan ratings are not " + std::to_string(2 * FanModel::kFans) + " bytes";
    }
    for (unsigned i = 0; i < FanModel::kFans; ++i) fans_.SetRatedRpm(i, LoadLe16(blob, 2 * i));
    return "";
}

std::vector<uint8_t> SensorReadings::SaveSpeeds() const {
    ByteWriter w;
    w.U32(kSpeedsVersion);
    for (uint32_t speed : fans_.GetSpeeds()) w.U32(speed);
    return w.Take();
}

std::string SensorReadings::LoadSpeeds(const std::vector<uint8_t>& blob) {
    ByteReader r(blob);
    uint32_t version = 0;
    if (!r.U32(version) || version != kSpeedsVersion) return "unknown fan speeds version";
    FanModel::Speeds speeds{};
    for (uint32_t& speed : speeds) r.U32(speed);
    // Reads in the loop go unchecked; a short blob shows up here through Ok() and a long one
    // through Remaining(). The values wait in a local until both pass.
    if (!r.Ok() || r.Remaining() != 0)
        return "the fan speeds are not " + std::to_string(4 + 4 * FanModel::kFans) + " bytes";
    fans_.SetSpeeds(speeds);
    return "";
}

SensorReadings* SensorReadings::Of(Board& board) { return board.Get<SensorReadings>(kPartName); }

}  // namespace board
