#pragma once
// Programs a fan output of the fan controller through the chip's ports, as a driver does: its
// temperature-to-duty curve, whether it follows the curve or a set duty, and that duty. The
// item provider has no items for these; its fan items set the stored control and the sources.
#include <optional>
#include <string>
#include <vector>

#include "tools/core/sensors/sensor_view.h"

namespace bsp::core {

struct FanControl {
    std::optional<std::vector<CurvePoint>> curve;  // four points
    std::optional<bool> automatic;                 // follow the curve (else the set duty)
    std::optional<unsigned> dutyPercent;           // the set duty
};

// Empty when the controller takes this curve, else why not: four points, temperatures from
// -128 to 127 °C and duties from 0 to 100 %, neither falling from one point to the next.
std::string CurveProblem(const std::vector<CurvePoint>& curve);

// The output's index (0 for the CPU fan header, as `bsp fans` lists them) and what to change;
// opens the board, writes, saves. False with why in `error` (nothing written then).
bool ProgramFanOutput(const std::string& boardOption, unsigned output, const FanControl& control,
                      std::string& error);

// The temperatures an output follows, set as a host does through the item provider's
// multi-source switch (item 0x040D002B): one to three temperature readings by id or name, the
// hottest of them when there are several. The provider sets the sources of outputs 1 to 4
// only (the CPU fan's are the firmware's). False with why in `error`.
bool SetFanSources(const std::string& boardOption, unsigned output,
                   const std::vector<std::string>& sources, std::string& error);

}  // namespace bsp::core
