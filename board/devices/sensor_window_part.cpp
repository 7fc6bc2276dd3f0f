/*
 * Owns the board's sensor window, seeds it, and recalculates its fan speeds from the rated speeds
 * and the Super I/O's monitor. The constructor sets ratings and source selects before the first
 * calculation, then hooks the same calculation to port reads of the window. Window bytes and
 * ratings are saved together as one blob.
 */
#include "board/devices/sensor_window_part.h"

#include "board/devices/super_io_part.h"

namespace board {

namespace {

// Registers of the temperature readings, as the monitor lays them out.
constexpr uint8_t kCpuTemperature = 0x71;
constexpr uint8_t kPackageTemperature = 0x52;
constexpr uint8_t kBoardTemperature = 0x10;

// Temperatures go through the clamping setter, while voltages are raw counts and are stored
// unchanged.
void SeedIdleReadings(SensorWindow& w) {
    w.SetTemperature(kCpuTemperature, 42);
    w.SetTemperature(kPackageTemperature, 45);
    w.SetTemperature(kBoardTemperature, 33);
    w.SetReg(0x00, 135);  // core: 1080 mV at the pin, 1.199 V
    w.SetReg(0x04, 125);  // +12V: 12.000 V
    w.SetReg(0x01, 125);  // +5V: 5.000 V
    w.SetReg(0x03, 206);  // +3.3V: 3.296 V
    w.SetReg(0x0A, 84);   // DRAM: 1.344 V
}

// Fans as shipped: CPU fan and pump on the CPU temperature, chassis fan 1 on the board's;
// chassis headers 2 and 3 are empty.
constexpr uint16_t kRatedRpm[kFanHeaders.size()] = {2200, 1600, 0, 0, 2800};
// Selects for register 0x00 of each header's bank, in the same order as the rated speeds.
constexpr uint8_t kSourceSelects[kFanHeaders.size()] = {0x1C, 0x01, 0x01, 0x01, 0x1C};

void AddSensorWindow(Board& board) {
    board.add<SensorWindowPart>(SensorWindowPart::kPartName, board);
}

}  // namespace

// After the Super I/O, whose hardware monitor drives the fans.
BSP_BOARD_PART(SensorWindowPart::kPartName, 6, AddSensorWindow);

SensorWindowPart::SensorWindowPart(Board& board) : board_(board), window_(board.machine().ports()) {
    SeedIdleReadings(window_);
    for (size_t i = 0; i < kFanHeaders.size(); ++i) rated_[i] = kRatedRpm[i];
    // The Super I/O is optional here: without it the window still works with its seeded readings,
    // and no source selects are written.
    if (SuperIoPart* sio = SuperIoPart::PartOf(board)) {
        for (size_t i = 0; i < kFanHeaders.size(); ++i)
            sio->Monitor().SetReg(kFanHeaders[i].bank, 0x00, kSourceSelects[i]);
    }
    UpdateFans();
    window_.SetRefresh([this] { UpdateFans(); });
    board.state().add(
        kPartName, [this] { return Save(); },
        [this](const std::vector<uint8_t>& blob) { return Load(blob); });
}

void SensorWindowPart::UpdateFans() {
    SuperIoPart* sio = SuperIoPart::PartOf(board_);
    // Without a monitor there are no duties to calculate from, so the fan bytes keep their present
    // values.
    if (sio == nullptr) return;
    const FanModel model(window_, sio->Monitor(), sio->chip());
    for (size_t i = 0; i < kFanHeaders.size(); ++i)
        window_.SetFanSpeed(kFanHeaders[i].windowRegister, model.Rpm(kFanHeaders[i], rated_[i]));
}

std::vector<uint8_t> SensorWindowPart::Save() const {
    // The blob is the 256 window bytes followed by two bytes per header, low byte first. Load
    // finds rating i at 256 + 2 * i, so header 1 starts at 258.
    std::vector<uint8_t> out = window_.Save();
    for (uint16_t rpm : rated_) {
        out.push_back(static_cast<uint8_t>(rpm));
        out.push_back(static_cast<uint8_t>(rpm >> 8));
    }
    return out;
}

std::string SensorWindowPart::Load(const std::vector<uint8_t>& blob) {
    constexpr size_t kSize = SensorWindow::kSize + 2 * kFanHeaders.size();
    // Checked before any copying, so a wrong length changes neither the window nor the ratings,
    // and the inner window load gets exactly the size it demands.
    if (blob.size() != kSize) return "the sensor window is not " + std::to_string(kSize) + " bytes";
    window_.Load(std::vector<uint8_t>(blob.begin(), blob.begin() + SensorWindow::kSize));
    for (size_t i = 0; i < kFanHeaders.size(); ++i) {
        const size_t at = SensorWindow::kSize + 2 * i;
        rated_[i] = static_cast<uint16_t>(blob[at] | blob[at + 1] << 8);
    }
    // The restored window bytes include fan speeds from the time of saving; this replaces them
    // with speeds for the restored ratings and the monitor's present state.
    UpdateFans();
    return "";
}

SensorWindow* SensorWindowPart::Of(Board& board) {
    SensorWindowPart* part = PartOf(board);
    return part != nullptr ? &part->window() : nullptr;
}

SensorWindowPart* SensorWindowPart::PartOf(Board& board) {
    return board.get<SensorWindowPart>(kPartName);
}

}  // namespace board
