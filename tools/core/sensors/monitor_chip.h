#pragma once
// The board's Super I/O hardware monitor as a kernel driver for it reads and drives it, by
// port and memory access alone: the readings through the readings window, the fan
// controller's registers through the banked index/data ports, and, for an output that drives
// its header by the header's mode-sense pin, that pin through the chipset's pad registers.
// Places and scaling from contracts/ (monitor_readings.h, fan_controller.h,
// pch_gpio_communities.h), the ones the item provider uses. Nothing when the chip does not
// answer.
#include <cstdint>
#include <optional>

#include "contracts/monitor_readings.h"
#include "tools/core/sensors/monitor_ports.h"

namespace board {
class Machine;
}

namespace bsp::core {

class MonitorChip {
  public:
    explicit MonitorChip(board::Machine& machine);

    // In hwmon's units: millidegrees Celsius, rpm, millivolts.
    std::optional<int64_t> Value(const contracts::monitor::Reading& reading);

    // The fan controller's outputs, 0 to contracts::fan::kOutputCount - 1.
    std::optional<uint8_t> Duty(unsigned output);    // what it drives now, 0-255
    bool SetDuty(unsigned output, uint8_t duty);     // the manual mode's duty
    std::optional<bool> Automatic(unsigned output);  // on its curve, else manual
    bool SetAutomatic(unsigned output, bool automatic);
    // One of the automatic mode's curve points: a temperature (degrees Celsius) and a duty.
    bool SetCurvePoint(unsigned output, unsigned point, int8_t celsius, uint8_t duty);
    // PWM (true) or a DC voltage (false), as the output drives its header now.
    std::optional<bool> DrivesPwm(unsigned output);
    bool SetDrivesPwm(unsigned output, bool pwm);

  private:
    std::optional<uint8_t> Window(uint8_t reg);
    std::optional<bool> SensePadHigh(uint32_t pad);

    board::Machine& machine_;
    MonitorPorts ports_;
};

}  // namespace bsp::core
