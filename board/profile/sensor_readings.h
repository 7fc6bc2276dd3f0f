#pragma once
// The board's readings as the hardware monitor's readings window offers them: temperatures in
// whole degrees (two's complement), fan speeds in rpm with the high byte first, voltages as
// raw counts at the monitor pins. Seeded with a machine idling at room temperature; the fan
// speeds follow the fan model (each header's rated speed and the duty its controller bank
// gives it). The rated speeds are kept in the board state directory as "fan-ratings"; the
// readings themselves persist with the hardware monitor.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/devices/fan_model.h"
#include "board/profile/board.h"

namespace board {

class HardwareMonitor;
class SuperIoPart;

class SensorReadings : public BoardPart {
  public:
    static constexpr const char* kPartName = "fan-ratings";
    explicit SensorReadings(Board& board);
    // The readings of a board, or null for a board built without them.
    static SensorReadings* Of(Board& board);

    int Temperature(uint8_t reg) const;
    void SetTemperature(uint8_t reg, int celsius);  // clamped to what a byte holds
    uint32_t FanSpeed(uint8_t highReg);              // current, after the fan model
    uint8_t Counts(uint8_t reg) const;
    void SetCounts(uint8_t reg, uint8_t counts);

    // Rated speed (rpm at full duty) of a header of kFanHeaders; 0: no fan on it.
    uint32_t RatedRpm(size_t header) const { return rated_.at(header); }
    void SetRatedRpm(size_t header, uint32_t rpm);
    // Puts the model's fan speeds into the window.
    void UpdateFans();

  private:
    HardwareMonitor& Monitor() const;
    std::vector<uint8_t> Save() const;
    std::string Load(const std::vector<uint8_t>& blob);

    SuperIoPart& sio_;
    std::array<uint16_t, kFanHeaders.size()> rated_{};
};

}  // namespace board
