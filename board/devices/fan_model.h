#pragma once
// How the board's fans behave: each header's fan turns at its rated speed times the duty the
// hardware monitor's fan controller gives it. The controller follows the temperature source
// (or, in multi-source mode, the hottest of three sources) selected in the fan's bank, from
// 30 % duty at 30 °C and below to 100 % at 80 °C; a header whose low-speed circuit is switched
// on runs at half that. A rated speed of 0 is a header without a fan.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace board {

class HardwareMonitor;
class SuperIo;

struct FanHeader {
    const char* name;
    uint8_t windowRegister;  // high byte of the speed reading
    uint8_t bank;            // the controller's bank for this fan
    uint8_t lowSpeedBit;     // in Super I/O device 0x0D register 0xE1; 0: no low-speed circuit
    uint8_t softwareTemperatureRegister;  // in bank 0x0C; 0: none
};

inline constexpr std::array<FanHeader, 5> kFanHeaders = {{
    {"cpu", 0x3C, 2, 0, 0},
    {"chassis1", 0x3A, 1, 0x01, 0x2F},
    {"chassis2", 0x40, 8, 0x08, 0x35},
    {"chassis3", 0x42, 9, 0x10, 0x37},
    {"pump", 0x44, 10, 0, 0x39},
}};

class FanModel {
  public:
    // The monitor's banks hold the controller's settings, its readings window the
    // temperatures the sources stand for.
    FanModel(const HardwareMonitor& monitor, const SuperIo& chip) : monitor_(monitor), chip_(chip) {}

    // The duty in percent the controller gives the header now.
    uint32_t DutyPercent(const FanHeader& header) const;
    uint32_t Rpm(const FanHeader& header, uint32_t ratedRpm) const;
    // The temperature sources the controller follows for the header, in words ("CPU",
    // "CPU, CPU Package" in multi-source mode, "none").
    std::string SourceWords(const FanHeader& header) const;

  private:
    std::optional<int> SourceTemperature(const FanHeader& header, uint8_t code) const;

    const HardwareMonitor& monitor_;
    const SuperIo& chip_;
};

}  // namespace board
