/*
 * Renders sensor readings and fan headers as JSON nested under the chip's name. SensorSubfeatures
 * flattens a reading into named numbers, and SensorsDocument turns those pairs into one object per
 * feature. The curves flag picks between two shapes: features with brief headers, or no features
 * and fuller headers.
 */
#include "tools/bsp/documents/sensors_document.h"

#include "tools/core/items/item_json.h"
#include "tools/core/items/item_record.h"

namespace bsp {

using cli::Json;

std::vector<std::pair<std::string, double>> SensorSubfeatures(const core::SensorReading& r) {
    // The prefix and number form the stem, so prefix "temp" and number 1 give "temp1" and then
    // "temp1_input".
    const std::string f = core::FeaturePrefix(r.kind) + std::to_string(r.number);
    std::vector<std::pair<std::string, double>> out;
    // A sensor that did not answer gets no input entry, so its absence cannot be mistaken for a
    // reading of zero.
    if (r.answered) out.emplace_back(f + "_input", r.value.number);
    if (r.min) out.emplace_back(f + "_min", r.min->number);
    if (r.max) out.emplace_back(f + "_max", r.max->number);
    // The alarm is always written, as 1 or 0, so the list is never empty.
    out.emplace_back(f + "_alarm", r.alarm ? 1 : 0);
    if (r.dutyPercent) out.emplace_back(f + "_duty", *r.dutyPercent);
    return out;
}

Json SensorsDocument(const core::SensorsView& v, bool curves) {
    Json chip = {{"Adapter", "ISA adapter"}};
    if (!curves) {
        for (const core::SensorReading& r : v.readings) {
            Json feature = Json::object();
            for (const auto& [name, value] : SensorSubfeatures(r))
                feature[name] = core::JsonNumber(value);
            chip[r.name] = feature;
        }
    }
    Json fans = Json::array();
    for (const core::FanHeaderView& f : v.fans) {
        Json fan = {{"name", f.name},
                    {"control_item", core::IdText(f.controlItem)},
                    {"control", f.control},
                    {"mode", f.mode},
                    {"chip_answers", f.chipAnswers},
                    {"source", f.source}};
        if (curves) {
            // An empty mode and an unknown duty become null, keeping both keys present whenever
            // curves are asked for.
            fan["follows"] = f.controlMode.empty() ? Json(nullptr) : Json(f.controlMode);
            fan["duty_percent"] = f.dutyPercent ? Json(*f.dutyPercent) : Json(nullptr);
            Json curve = Json::array();
            for (const core::CurvePoint& p : f.curve)
                curve.push_back({{"celsius", p.celsius}, {"duty_percent", p.dutyPercent}});
            fan["curve"] = curve;
        }
        fans.push_back(fan);
    }
    chip["fan_headers"] = fans;
    return {{v.chip, chip}};
}

}  // namespace bsp
