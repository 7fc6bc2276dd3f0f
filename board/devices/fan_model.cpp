/*
 * Derives fan duty and speed from the registers of the hardware monitor and Super I/O chip. Rpm
 * builds on DutyPercent, which takes the hottest temperature SourceTemperature can supply for the
 * header's selected sources. Registers are read anew on each call and nothing is cached, so
 * results follow the current settings.
 */
#include "board/devices/fan_model.h"

#include <algorithm>

#include "board/devices/hardware_monitor.h"
#include "board/devices/super_io.h"

namespace board {
namespace {

// Source select codes and the readings they stand for.
constexpr uint8_t kSourceCpu = 0x1C;
// Select codes and Reading() addresses are separate number spaces: code 0x10 is the package
// source, while Reading(0x10) serves the board source.
constexpr uint8_t kSourcePackage = 0x10;
constexpr uint8_t kSourceBoard = 0x01;
constexpr uint8_t kSourceSoftware = 0x0B;
constexpr uint8_t kSoftwareTemperatureBank = 0x0C;

constexpr uint8_t kSelect1 = 0x00, kSelect2 = 0x1D, kSelect3 = 0x1E, kMultiSource = 0x1F;
constexpr uint8_t kSwitchDevice = 0x0D, kSwitchRegister = 0xE1;

constexpr int kIdleDuty = 30, kFullDuty = 100, kIdleCelsius = 30, kFullCelsius = 80;

}  // namespace

std::optional<int> FanModel::SourceTemperature(const FanHeader& header, uint8_t code) const {
    switch (code & 0x1F) {
        // Only the low five bits select a source. Readings are signed bytes, so 0xF6 means -10 °C.
        case kSourceCpu:
            return static_cast<int8_t>(monitor_.Reading(0x71));
        case kSourcePackage:
            return static_cast<int8_t>(monitor_.Reading(0x52));
        case kSourceBoard:
            return static_cast<int8_t>(monitor_.Reading(0x10));
        case kSourceSoftware:
            if (header.softwareTemperatureRegister == 0) return std::nullopt;
            return static_cast<int8_t>(
                monitor_.Reg(kSoftwareTemperatureBank, header.softwareTemperatureRegister));
        default:
            return std::nullopt;  // a source this board has no sensor for, or none
    }
}

uint32_t FanModel::DutyPercent(const FanHeader& header) const {
    std::optional<int> hottest = SourceTemperature(header, monitor_.Reg(header.bank, kSelect1));
    if (monitor_.Reg(header.bank, kMultiSource) & 1) {
        for (uint8_t reg : {kSelect2, kSelect3}) {
            const std::optional<int> t = SourceTemperature(header, monitor_.Reg(header.bank, reg));
            // A source without a temperature is skipped, so the second or third can still set the
            // duty when the first has none.
            if (t && (!hottest || *t > *hottest)) hottest = t;
        }
    }
    if (!hottest) return kIdleDuty;
    // Multiplying before dividing keeps integer precision: 55 °C gives 30 + 25 * 70 / 50 = 65. At
    // 10 °C the result is 2, which the clamp raises to 30 before the cast to unsigned.
    const int duty = kIdleDuty + (*hottest - kIdleCelsius) * (kFullDuty - kIdleDuty) /
                                     (kFullCelsius - kIdleCelsius);
    return static_cast<uint32_t>(std::clamp(duty, kIdleDuty, kFullDuty));
}

// Names what is selected, not what delivers a temperature: a code without a sensor shows as
// "other" here, although DutyPercent ignores it.
std::string FanModel::SourceWords(const FanHeader& header) const {
    auto word = [](uint8_t code) -> const char* {
        switch (code & 0x1F) {
            case kSourceCpu: return "CPU";
            case kSourcePackage: return "CPU Package";
            case kSourceBoard: return "MotherBoard";
            case kSourceSoftware: return "software";
            case 0x1F: return nullptr;  // unused select
            default: return "other";
        }
    };
    std::string words;
    auto add = [&](uint8_t reg) {
        const char* w = word(monitor_.Reg(header.bank, reg));
        if (w == nullptr) return;
        if (!words.empty()) words += ", ";
        words += w;
    };
    add(kSelect1);
    if (monitor_.Reg(header.bank, kMultiSource) & 1) {
        add(kSelect2);
        add(kSelect3);
    }
    return words.empty() ? "none" : words;
}

uint32_t FanModel::Rpm(const FanHeader& header, uint32_t ratedRpm) const {
    // Integer division rounds down: 1500 rpm at 65 % gives 975, and the low-speed circuit makes
    // that 487.
    uint32_t rpm = ratedRpm * DutyPercent(header) / 100;
    if (header.lowSpeedBit != 0 && (chip_.Reg(kSwitchDevice, kSwitchRegister) & header.lowSpeedBit))
        rpm /= 2;
    return rpm;
}

}  // namespace board
