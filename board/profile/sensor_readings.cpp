#include "board/profile/sensor_readings.h"

#include <algorithm>

#include "board/devices/hardware_monitor.h"
#include "board/profile/super_io_part.h"

namespace board {

namespace {

// Registers of the temperature readings, as the monitor lays them out.
constexpr uint8_t kCpuTemperature = 0x71;
constexpr uint8_t kPackageTemperature = 0x52;
constexpr uint8_t kBoardTemperature = 0x10;

struct Seed {
    uint8_t reg, value;
};
constexpr Seed kIdleReadings[] = {
    {kCpuTemperature, 42}, {kPackageTemperature, 45}, {kBoardTemperature, 33},
    {0x00, 135},  // core: 1080 mV at the pin, 1.199 V
    {0x04, 125},  // +12V: 12.000 V
    {0x01, 125},  // +5V: 5.000 V
    {0x03, 206},  // +3.3V: 3.296 V
    {0x0A, 84},   // DRAM: 1.344 V
};

// Fans as shipped: CPU fan and pump on the CPU temperature, the chassis fans on the board's;
// chassis headers 2 and 3 are empty.
constexpr uint16_t kRatedRpm[kFanHeaders.size()] = {2200, 1600, 0, 0, 2800};
constexpr uint8_t kSourceSelects[kFanHeaders.size()] = {0x1C, 0x01, 0x01, 0x01, 0x1C};

void AddSensorReadings(Board& board) {
    board.Add<SensorReadings>(SensorReadings::kPartName, board);
}

}  // namespace

// After the Super I/O, whose hardware monitor carries the readings and drives the fans.
BSP_BOARD_PART(SensorReadings::kPartName, 6, AddSensorReadings);

SensorReadings::SensorReadings(Board& board) : sio_(*SuperIoPart::PartOf(board)) {
    for (const Seed& s : kIdleReadings) Monitor().SetReading(s.reg, s.value);
    for (size_t i = 0; i < kFanHeaders.size(); ++i) {
        rated_[i] = kRatedRpm[i];
        Monitor().SetReg(kFanHeaders[i].bank, 0x00, kSourceSelects[i]);
    }
    UpdateFans();
    Monitor().SetWindowRefresh([this] { UpdateFans(); });
    board.GetState().Add(
        kPartName, [this] { return Save(); },
        [this](const std::vector<uint8_t>& blob) { return Load(blob); });
}

HardwareMonitor& SensorReadings::Monitor() const { return sio_.Monitor(); }

int SensorReadings::Temperature(uint8_t reg) const {
    return static_cast<int8_t>(Monitor().Reading(reg));
}

void SensorReadings::SetTemperature(uint8_t reg, int celsius) {
    Monitor().SetReading(reg, static_cast<uint8_t>(std::clamp(celsius, -128, 127)));
}

uint32_t SensorReadings::FanSpeed(uint8_t highReg) {
    UpdateFans();
    return uint32_t{Monitor().Reading(highReg)} << 8 | Monitor().Reading(uint8_t(highReg + 1));
}

uint8_t SensorReadings::Counts(uint8_t reg) const { return Monitor().Reading(reg); }
void SensorReadings::SetCounts(uint8_t reg, uint8_t counts) { Monitor().SetReading(reg, counts); }

void SensorReadings::SetRatedRpm(size_t header, uint32_t rpm) {
    rated_.at(header) = static_cast<uint16_t>(std::min<uint32_t>(rpm, 0xFFFF));
    UpdateFans();
}

void SensorReadings::UpdateFans() {
    const FanModel model(Monitor(), sio_.Chip());
    for (size_t i = 0; i < kFanHeaders.size(); ++i) {
        const uint32_t rpm = std::min<uint32_t>(model.Rpm(kFanHeaders[i], rated_[i]), 0xFFFF);
        Monitor().SetReading(kFanHeaders[i].windowRegister, static_cast<uint8_t>(rpm >> 8));
        Monitor().SetReading(uint8_t(kFanHeaders[i].windowRegister + 1), static_cast<uint8_t>(rpm));
    }
}

std::vector<uint8_t> SensorReadings::Save() const {
    std::vector<uint8_t> out;
    for (uint16_t rpm : rated_) {
        out.push_back(static_cast<uint8_t>(rpm));
        out.push_back(static_cast<uint8_t>(rpm >> 8));
    }
    return out;
}

std::string SensorReadings::Load(const std::vector<uint8_t>& blob) {
    if (blob.size() != 2 * kFanHeaders.size()) {
        return "the fan ratings are not " + std::to_string(2 * kFanHeaders.size()) + " bytes";
    }
    for (size_t i = 0; i < kFanHeaders.size(); ++i)
        rated_[i] = static_cast<uint16_t>(blob[2 * i] | blob[2 * i + 1] << 8);
    UpdateFans();
    return "";
}

SensorReadings* SensorReadings::Of(Board& board) { return board.Get<SensorReadings>(kPartName); }

}  // namespace board
