#pragma once
// The board's readings as the hardware monitor's readings window offers them: temperatures in
// whole degrees (two's complement), voltages as raw counts at the monitor pins, and the fans
// (fan_model.h), whose speeds the window shows. Seeded with a machine idling at room
// temperature, its fan controller as the firmware leaves it at power-on: every output
// automatic on the same curve, driving its header by sense; CPU fan and pump on the CPU
// temperature, the chassis fans on the board's; chassis headers 2 and 3 empty. The readings
// and the controller persist with the hardware monitor, the fans' rated speeds as
// "fan-ratings" and their speeds as "fan-speeds".
#include <cstdint>
#include <string>
#include <vector>

#include "board/devices/fan_model.h"
#include "board/profile/board.h"

namespace board {

class HardwareMonitor;

class SensorReadings : public BoardPart {
  public:
    static constexpr const char* kPartName = "fan-ratings";
    static constexpr const char* kSpeedsPart = "fan-speeds";
    explicit SensorReadings(Board& board);
    // The readings of a board, or null for a board built without them.
    static SensorReadings* Of(Board& board);

    int Temperature(uint8_t reg) const;
    void SetTemperature(uint8_t reg, int celsius);  // clamped to what a byte holds
    uint8_t Counts(uint8_t reg) const;
    void SetCounts(uint8_t reg, uint8_t counts);
    FanModel& Fans() { return fans_; }

  private:
    void ProgramController();
    std::vector<uint8_t> SaveRatings() const;
    std::string LoadRatings(const std::vector<uint8_t>& blob);
    std::vector<uint8_t> SaveSpeeds() const;
    std::string LoadSpeeds(const std::vector<uint8_t>& blob);

    HardwareMonitor& monitor_;
    FanModel fans_;
};

}  // namespace board
