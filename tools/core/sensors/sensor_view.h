#pragma once
// The board's sensors as monitoring tools show them: each reading of the item provider with
// its limits (a fan's minimum is the firmware's own low-speed limit the item reports, not the
// floor of its range; a temperature has only its range's top, as a high limit; a voltage both
// ends of its range, the rail's tolerance) and an alarm when it lies outside them; each fan header
// with the control and mode its items report and, from the fan controller's registers read through
// the chip's ports, the sources it follows, the duty it drives and its temperature-to-duty curve.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/core/items/item_session.h"
#include "tools/core/items/item_units.h"

namespace bsp::core {

enum class SensorKind { kTemperature, kFan, kVoltage };

struct SensorReading {
    uint32_t id = 0;
    std::string name;
    SensorKind kind = SensorKind::kTemperature;
    unsigned number = 1;  // per kind, from 1: temp1, fan2, in3
    bool answered = false;
    int32_t raw = 0;  // tenths of a degree, rpm or mV, as the item reports it
    UnitValue value;  // degrees Celsius, rpm or volts
    std::optional<UnitValue> min, max;
    bool alarm = false;
    std::optional<unsigned> dutyPercent;  // a fan's: what its header's output drives
};

struct CurvePoint {
    int celsius;
    unsigned dutyPercent;
};

struct FanHeaderView {
    std::string name;      // the control item's name
    uint32_t controlItem = 0;  // the item of its stored control
    std::string control;   // Auto, PWM or DC: the stored setting; "-" when it does not answer
    std::string mode;      // PWM or DC: what the header runs in
    bool chipAnswers = false;
    std::string source;    // the temperatures its output follows; says when the chip does not answer
    std::string controlMode;  // automatic (the curve) or manual
    std::optional<unsigned> dutyPercent;
    std::vector<CurvePoint> curve;
};

struct SensorsView {
    std::string chip;  // the chip's name as lm-sensors would give it
    std::vector<SensorReading> readings;
    std::vector<FanHeaderView> fans;
    std::filesystem::path boardDirectory;
    bool createdBoard = false;  // this reading made the board state directory
    bool AnyAnswered() const;
};

// One reading of every sensor item and of the fan controller.
std::optional<SensorsView> ReadSensors(const SessionOptions& options, std::string& error);

// What a reading item measures, by its id.
SensorKind SensorKindOf(uint32_t id);
// "temp", "fan" or "in": the feature prefix lm-sensors gives the kind.
const char* FeaturePrefix(SensorKind kind);

}  // namespace bsp::core
