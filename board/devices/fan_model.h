#pragma once
// The fans on the board's five headers, driven by the hardware monitor's fan controller
// (contracts/fan_controller.h). Each output drives a duty: in the automatic mode the chip
// takes it from the output's curve at the temperature of the source its bank selects (in
// multi-source mode the hottest of three), in the manual mode it is the duty last written.
// The output drives the header as PWM on a steady 12 V or as a DC voltage of 12 V times the
// duty, as its output control says (by sense: the header's mode-sense pad reads high for a
// four-pin PWM fan; the CPU header always has one).
//
// A fan turns towards the speed its drive gives it (rated speed times the duty) through a
// first-order response on the board's clock, so that it spins up and down within about a
// second. It stalls below a minimum drive (a PWM fan below 20 % duty, any fan below 3 V),
// and a three-pin fan on a PWM output sees the steady 12 V and runs at its rated speed. A
// header's low-speed circuit halves the speed. The tach reads 0 for a stopped fan and for a
// header without one (rated speed 0). The speeds are written into the readings window
// before every read of the monitor, as the chip would count them.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contracts/fan_controller.h"

namespace board {

class HardwareMonitor;
class PchGpioPads;
class SuperIo;
class VirtualClock;

class FanModel {
  public:
    static constexpr unsigned kFans = contracts::fan::kOutputCount;
    static constexpr uint32_t kTimeConstantMs = 300;
    static constexpr uint8_t kPwmStallDuty = 51;  // 20 % of 255
    static constexpr uint8_t kDcStallDuty = 64;   // 3 V of 12 V
    static constexpr uint32_t kStoppedRpm = 60;   // slower than the tach counts: stopped
    // Longer than this a fan has reached its speed, whatever it was doing before.
    static constexpr uint64_t kSettledAfterMs = 30 * kTimeConstantMs;

    FanModel(HardwareMonitor& monitor, const SuperIo& chip, const PchGpioPads& pads,
             VirtualClock& clock);
    FanModel(const FanModel&) = delete;
    FanModel& operator=(const FanModel&) = delete;
    ~FanModel();

    // Rpm at full drive; 0: no fan on the header.
    uint32_t RatedRpm(unsigned fan) const { return rated_.at(fan); }
    void SetRatedRpm(unsigned fan, uint32_t rpm);

    uint32_t Rpm(unsigned fan) const;  // the tach reading now
    uint32_t TargetRpm(unsigned fan) const;
    uint8_t Duty(unsigned fan) const;  // what the output drives now
    bool DrivesDc(unsigned fan) const;
    bool PwmFanFitted(unsigned fan) const;
    // The temperature sources the output follows, in words ("CPU", "CPU, CPU Package" in
    // multi-source mode, "none").
    std::string SourceWords(unsigned fan) const;

    // Every fan at the speed its drive gives it, as on a board that has been running a while.
    void Settle();
    // Puts the automatic outputs' duties into their banks and the speeds into the window.
    void Refresh();

    // Persistent state: each fan's speed in 1/256 rpm.
    using Speeds = std::array<uint32_t, kFans>;
    const Speeds& GetSpeeds() const { return speeds_; }
    void SetSpeeds(const Speeds& speeds);

  private:
    void Advance(uint64_t nowMs);
    void Step(unsigned fan, uint32_t target, uint64_t ms);
    std::optional<int> SourceTemperature(unsigned fan, uint8_t code) const;
    std::optional<int> FollowedTemperature(unsigned fan) const;
    uint8_t CurveDuty(unsigned fan) const;
    uint8_t Reg(unsigned fan, uint8_t index) const;

    HardwareMonitor& monitor_;
    const SuperIo& chip_;
    const PchGpioPads& pads_;
    std::array<uint32_t, kFans> rated_{};
    Speeds speeds_{};
    uint64_t lastMs_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the clock listener
};

}  // namespace board
