#include "board/devices/sensor_window_part.h"

namespace board {

namespace {

// Registers of the readings, as the monitor lays them out.
constexpr uint8_t kCpuTemperature = 0x71;
constexpr uint8_t kPackageTemperature = 0x52;
constexpr uint8_t kBoardTemperature = 0x10;
constexpr uint8_t kCpuFan = 0x3C;
constexpr uint8_t kChassisFan1 = 0x3A;
constexpr uint8_t kPump = 0x44;

void SeedIdleReadings(SensorWindow& w) {
    w.SetTemperature(kCpuTemperature, 42);
    w.SetTemperature(kPackageTemperature, 45);
    w.SetTemperature(kBoardTemperature, 33);
    w.SetFanSpeed(kCpuFan, 1150);
    w.SetFanSpeed(kChassisFan1, 820);
    w.SetFanSpeed(kPump, 2400);  // chassis fans 2 and 3: no fan on the header
    w.SetReg(0x00, 135);         // core: 1080 mV at the pin, 1.199 V
    w.SetReg(0x04, 125);         // +12V: 12.000 V
    w.SetReg(0x01, 125);         // +5V: 5.000 V
    w.SetReg(0x03, 206);         // +3.3V: 3.296 V
    w.SetReg(0x0A, 84);          // DRAM: 1.344 V
}

void AddSensorWindow(Board& board) {
    SensorWindowPart& part = board.add<SensorWindowPart>(SensorWindowPart::kPartName, board);
    SensorWindow& window = part.window();
    board.state().add(
        SensorWindowPart::kPartName, [&window] { return window.Save(); },
        [&window](const std::vector<uint8_t>& blob) -> std::string {
            return window.Load(blob) ? "" : "the sensor window is not 256 bytes";
        });
}

}  // namespace

BSP_BOARD_PART(SensorWindowPart::kPartName, 5, AddSensorWindow);

SensorWindowPart::SensorWindowPart(Board& board) : window_(board.machine().ports()) {
    SeedIdleReadings(window_);
}

SensorWindow* SensorWindowPart::Of(Board& board) {
    SensorWindowPart* part = board.get<SensorWindowPart>(kPartName);
    return part != nullptr ? &part->window() : nullptr;
}

}  // namespace board
