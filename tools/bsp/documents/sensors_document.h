#pragma once
// The JSON document of `bsp sensors` and `bsp fans`, which the page's live view serves too:
// shaped as `sensors -j`'s, chip -> feature -> subfeature, with the fan headers beside the
// features ("fan_headers": each with the item of its stored control; with curves, each
// header's mode, duty and curve, and no features).
#include <string>
#include <utility>
#include <vector>

#include "tools/bsp/cli/json.h"
#include "tools/core/sensors/sensor_view.h"

namespace bsp {

// The subfeatures of a reading as `sensors -u` and `sensors -j` name them: temp1_input, ...
std::vector<std::pair<std::string, double>> SensorSubfeatures(const core::SensorReading& reading);

cli::Json SensorsDocument(const core::SensorsView& view, bool curves);

}  // namespace bsp
