/*
 * Simulates the fans behind a hardware monitor chip. Control registers, temperatures and fan-type
 * sensing give a duty and from it a target speed, and the speeds move towards their targets as the
 * virtual clock advances. Refresh publishes the outcome in the monitor's tachometer readings and
 * duty registers; it runs after speed changes and as the monitor's read hook. Targets are worked
 * out afresh from the registers, not stored.
 */
#include "board/devices/fan_model.h"

#include <algorithm>

#include "board/devices/hardware_monitor.h"
#include "board/devices/pch_gpio_pads.h"
#include "board/devices/super_io.h"
#include "board/machine/virtual_clock.h"

namespace board {

namespace {

using namespace contracts::fan;

constexpr uint8_t kFullDuty = 255;
constexpr uint32_t kFraction = 256;  // speeds are kept in 1/256 rpm

const FanOutput& Output(unsigned fan) { return kOutputs[fan]; }

}  // namespace

FanModel::FanModel(HardwareMonitor& monitor, const SuperIo& chip, const PchGpioPads& pads,
                   VirtualClock& clock)
    : monitor_(monitor), chip_(chip), pads_(pads), lastMs_(clock.NowMs()) {
    // Nothing here withdraws this callback from the clock, so it holds its own handle to the alive
    // flag and tests it before touching this object, which may be gone by then.
    clock.OnAdvance([this, alive = alive_](uint64_t now) {
        if (*alive) Advance(now);
    });
    monitor_.SetReadRefresh([this] { Refresh(); });
}

FanModel::~FanModel() {
    *alive_ = false;
    monitor_.SetReadRefresh(nullptr);
}

uint8_t FanModel::Reg(unsigned fan, uint8_t index) const {
    return monitor_.Reg(Output(fan).bank, index);
}

void FanModel::SetRatedRpm(unsigned fan, uint32_t rpm) {
    // The tachometer value is 16 bits wide, hence the cap, which also keeps rated * duty within 32
    // bits.
    rated_.at(fan) = std::min<uint32_t>(rpm, 0xFFFF);
    Refresh();
}

// Readings are signed bytes, so 0xF6 means -10 degrees. A source without a sensor yields no value,
// which keeps it apart from a real 0.
std::optional<int> FanModel::SourceTemperature(unsigned fan, uint8_t code) const {
    switch (code & kSourceSelectMask) {
        case kSourceCpu:
            return static_cast<int8_t>(monitor_.Reading(HardwareMonitor::kCpuTemperature));
        case kSourcePackage:
            return static_cast<int8_t>(monitor_.Reading(HardwareMonitor::kPackageTemperature));
        case kSourceBoard:
            return static_cast<int8_t>(monitor_.Reading(HardwareMonitor::kBoardTemperature));
        case kSourceSoftware:
            if (Output(fan).softwareTemperatureRegister == 0) return std::nullopt;
            return static_cast<int8_t>(
                monitor_.Reg(kSoftwareTemperatureBank, Output(fan).softwareTemperatureRegister));
        default:
            return std::nullopt;  // a source this board has no sensor for, or none
    }
}

// The second and third sources count only while bit 0 of kMultiSource is set. A source without a
// temperature is passed over: none, 45 and 60 give 60.
std::optional<int> FanModel::FollowedTemperature(unsigned fan) const {
    std::optional<int> hottest = SourceTemperature(fan, Reg(fan, kSourceSelect));
    if (Reg(fan, kMultiSource) & 1) {
        for (uint8_t reg : {kSecondSource, kThirdSource}) {
            const std::optional<int> t = SourceTemperature(fan, Reg(fan, reg));
            if (t && (!hottest || *t > *hottest)) hottest = t;
        }
    }
    return hottest;
}

uint8_t FanModel::CurveDuty(unsigned fan) const {
    auto point = [&](unsigned i) {
        return std::pair<int, int>{static_cast<int8_t>(Reg(fan, uint8_t(kCurveTemperature + i))),
                                   Reg(fan, uint8_t(kCurveDuty + i))};
    };
    const std::optional<int> t = FollowedTemperature(fan);
    // Without a temperature the output stays at the curve's lowest point.
    if (!t || *t <= point(0).first) return static_cast<uint8_t>(point(0).second);
    // Finds the segment holding the temperature and interpolates in whole numbers. Between (40,
    // duty 100) and (60, duty 200), 50 degrees gives 100 + 10 * 100 / 20 = 150. From the last
    // point upwards its duty holds.
    for (unsigned i = 0; i + 1 < kCurvePoints; ++i) {
        const auto [t0, d0] = point(i);
        const auto [t1, d1] = point(i + 1);
        if (*t >= t1) continue;
        if (t1 <= t0) return static_cast<uint8_t>(d1);  // a curve that does not rise: a step
        return static_cast<uint8_t>(d0 + (*t - t0) * (d1 - d0) / (t1 - t0));
    }
    return static_cast<uint8_t>(point(kCurvePoints - 1).second);
}

uint8_t FanModel::Duty(unsigned fan) const {
    return Reg(fan, kControlMode) == kModeAutomatic ? CurveDuty(fan) : Reg(fan, kDuty);
}

bool FanModel::PwmFanFitted(unsigned fan) const {
    const uint32_t pad = Output(fan).sensePad;
    return pad == kNoSensePad || pads_.ExternalLevel(pch::Pad::FromId(pad));
}

bool FanModel::DrivesDc(unsigned fan) const {
    switch (Reg(fan, kOutputControl)) {
        case kOutputPwm:
            return false;
        case kOutputDc:
            return true;
        default:
            return !PwmFanFitted(fan);  // by sense
    }
}

// Below its stall duty a controlled fan stands still. With rated 2000 and a duty of 128 above the
// stall limit, 2000 * 128 / 255 gives 1003 rpm, or 501 with the low-speed bit set.
uint32_t FanModel::TargetRpm(unsigned fan) const {
    const uint32_t rated = rated_.at(fan);
    const uint8_t duty = Duty(fan);
    uint32_t rpm = 0;
    if (!DrivesDc(fan) && !PwmFanFitted(fan)) {
        rpm = rated;  // a three-pin fan on the steady 12 V of a PWM output
    } else if (duty >= (DrivesDc(fan) ? kDcStallDuty : kPwmStallDuty)) {
        rpm = rated * duty / kFullDuty;
    }
    const uint8_t lowSpeed = Output(fan).lowSpeedBit;
    if (lowSpeed != 0 && (chip_.Reg(kLowSpeedDevice, kLowSpeedRegister) & lowSpeed)) rpm /= 2;
    return rpm;
}

uint32_t FanModel::Rpm(unsigned fan) const { return (speeds_.at(fan) + kFraction / 2) / kFraction; }

void FanModel::Step(unsigned fan, uint32_t target, uint64_t ms) {
    uint32_t& speed = speeds_[fan];
    const int64_t goal = int64_t{target} * kFraction;
    // One pass per millisecond closes 1/kTimeConstantMs of the remaining gap, so the speed
    // approaches the goal exponentially. Once the division truncates to 0 a step of 1 takes over;
    // otherwise the speed would stop short of the goal.
    for (uint64_t i = 0; i < ms && speed != goal; ++i) {
        const int64_t diff = goal - speed;
        int64_t delta = diff / kTimeConstantMs;
        if (delta == 0) delta = diff > 0 ? 1 : -1;  // the last fraction of an rpm
        speed = static_cast<uint32_t>(speed + delta);
        if (target == 0 && speed < kStoppedRpm * kFraction) speed = 0;
    }
}

void FanModel::Advance(uint64_t nowMs) {
    const uint64_t elapsed = nowMs > lastMs_ ? nowMs - lastMs_ : 0;
    lastMs_ = nowMs;
    if (elapsed == 0) return;
    for (unsigned fan = 0; fan < kFans; ++fan) {
        const uint32_t target = TargetRpm(fan);
        // A long jump goes straight to the target, which spares Step a pass for each millisecond.
        if (elapsed >= kSettledAfterMs) {
            speeds_[fan] = target * kFraction;
        } else {
            Step(fan, target, elapsed);
        }
    }
    Refresh();
}

void FanModel::Settle() {
    for (unsigned fan = 0; fan < kFans; ++fan) speeds_[fan] = TargetRpm(fan) * kFraction;
    Refresh();
}

// Takes speeds in 1/256 rpm, not rpm; the cap matches the 16-bit tachometer value.
void FanModel::SetSpeeds(const Speeds& speeds) {
    for (unsigned fan = 0; fan < kFans; ++fan)
        speeds_[fan] = std::min<uint32_t>(speeds[fan], 0xFFFF * kFraction);
    Refresh();
}

void FanModel::Refresh() {
    for (unsigned fan = 0; fan < kFans; ++fan) {
        const FanOutput& o = Output(fan);
        // In automatic mode the duty register shows what the curve yields, overwriting what was
        // there; in other modes it is the input and stays untouched.
        if (Reg(fan, kControlMode) == kModeAutomatic)
            monitor_.SetReg(o.bank, kDuty, CurveDuty(fan));
        const uint32_t rpm = std::min<uint32_t>(Rpm(fan), 0xFFFF);
        // High byte first: 1500 rpm is 0x05DC, so 05 goes to tachRegister and DC to the one after
        // it.
        monitor_.SetReading(o.tachRegister, static_cast<uint8_t>(rpm >> 8));
        monitor_.SetReading(uint8_t(o.tachRegister + 1), static_cast<uint8_t>(rpm));
    }
}

// An unused source adds no word, while a code without a name here adds "other"; with no words at
// all the text is "none".
std::string FanModel::SourceWords(unsigned fan) const {
    auto word = [](uint8_t code) -> const char* {
        switch (code & kSourceSelectMask) {
            case kSourceCpu:
                return "CPU";
            case kSourcePackage:
                return "CPU Package";
            case kSourceBoard:
                return "MotherBoard";
            case kSourceSoftware:
                return "software";
            case kSourceUnused:
                return nullptr;
            default:
                return "other";
        }
    };
    std::string words;
    auto add = [&](uint8_t reg) {
        const char* w = word(Reg(fan, reg));
        if (w == nullptr) return;
        if (!words.empty()) words += ", ";
        words += w;
    };
    add(kSourceSelect);
    if (Reg(fan, kMultiSource) & 1) {
        add(kSecondSource);
        add(kThirdSource);
    }
    return words.empty() ? "none" : words;
}

}  // namespace board
