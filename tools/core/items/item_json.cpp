/*
 * Builds the JSON of an item view and of a setting's result from the same small helpers, so that
 * values, ranges and traces look alike in both. Objects keep the order in which keys are inserted,
 * so the order of the statements is the order of the output. Several keys appear only when there
 * is something to tell, such as "keys", "cores" and "problem", and traces only on request.
 */
#include "tools/core/items/item_json.h"


namespace bsp::core {
namespace {

using nlohmann::ordered_json;

ordered_json UnitJson(const UnitValue& v) {
    ordered_json value = v.name ? ordered_json(*v.name) : JsonNumber(v.number);
    // The name "none" on a scale with a unit means there is no value, hence null. On a scale
    // without a unit it may be an option's real name and stays a text.
    if (v.name && *v.name == "none" && v.unit != Unit::kNone) value = nullptr;
    const char* unit = UnitSymbol(v.unit);
    return {{"value", value}, {"unit", *unit ? ordered_json(unit) : ordered_json(nullptr)}, {"text", v.text}};
}

ordered_json ValueJson(uint32_t raw, const std::optional<UnitValue>& v) {
    ordered_json j = {{"raw", raw}};
    // Merges the fields in beside "raw" instead of nesting them; without a unit value "raw" stands
    // alone.
    if (v) j.update(UnitJson(*v));
    return j;
}

ordered_json RangeJson(const RangeInUnits& r) {
    ordered_json j = ordered_json::object();
    if (r.low) j["low"] = UnitJson(*r.low);
    if (r.high) j["high"] = UnitJson(*r.high);
    if (r.step) j["step"] = UnitJson(*r.step);
    if (r.raw) {
        j["raw_low"] = r.raw->first;
        j["raw_high"] = r.raw->second;
    }
    j["text"] = r.text;
    return j;
}

ordered_json TraceJson(const std::vector<std::string>& lines) {
    ordered_json j = ordered_json::array();
    for (const std::string& l : lines) j.push_back(TraceLine(l));
    return j;
}

// Null means the item is not a choice of options; an empty list means it is one but offers none.
ordered_json OptionsJson(const ItemView& v) {
    const Scale s = ScaleOf(v.info, v.rule);
    if (s.encoding != Encoding::kOptions) return nullptr;
    ordered_json options = ordered_json::array();
    // Names past the count are left out, and unnamed places are skipped without renumbering:
    // {null, "PWM", "DC"} with a count of 3 gives raw 1 and 2.
    for (size_t i = 0; i < s.names.size() && i < s.count; ++i) {
        if (s.names[i]) options.push_back({{"raw", i}, {"name", *s.names[i]}});
    }
    return options;
}

}  // namespace

ordered_json JsonNumber(double n) {
    // The number survives the trip through an integer only if it is whole: 30.0 does, 0.5 comes
    // back as 0 and stays a double. It must lie within the int64_t range, as the cast is undefined
    // beyond it.
    const auto whole = static_cast<int64_t>(n);
    return static_cast<double>(whole) == n ? ordered_json(whole) : ordered_json(n);
}

std::string TraceLine(const std::string& line) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

ordered_json ItemJson(const ItemView& v, bool withTrace) {
    ordered_json j = {{"id", IdText(v.info.id)},
                      {"name", v.info.name ? ordered_json(*v.info.name) : ordered_json(nullptr)},
                      {"group", HexText(v.info.Group(), 2)},
                      {"flags", HexText(v.info.flags, 8)},
                      {"status", StatusName(v.status)},
                      {"is_default", v.isDefault}};
    if (v.value) {
        // A block has no single value, so it is marked as one and its values follow under "keys".
        j.update(ValueJson(v.raw, v.value));
    } else if (v.Answered() && !v.keys.empty()) {
        j["block"] = true;
    }
    j["range"] = RangeJson(v.range);
    j["options"] = OptionsJson(v);
    if (!v.keys.empty()) {
        ordered_json keys = ordered_json::array();
        for (const KeyView& k : v.keys) {
            ordered_json key = {{"key", k.record.key}, {"name", k.name}};
            // "raw" is the unsigned form of the signed word: a current value of -1 is written as
            // 4294967295.
            key.update(ValueJson(static_cast<uint32_t>(k.record.current), k.value));
            key["range"] = RangeJson(k.range);
            key["flags"] = HexText(static_cast<uint32_t>(k.record.flags), 8);
            keys.push_back(key);
        }
        j["keys"] = keys;
    }
    if (!v.cores.empty()) {
        ordered_json cores = ordered_json::array();
        for (const CoreView& c : v.cores) {
            ordered_json core = {{"core", c.core}, {"status", StatusName(c.status)}};
            // A core without a value still appears, with its status telling why.
            if (c.value) core.update(ValueJson(c.raw, c.value));
            if (withTrace) core["trace"] = TraceJson(c.trace);
            cores.push_back(core);
        }
        j["cores"] = cores;
    }
    if (withTrace) j["trace"] = TraceJson(v.trace);
    return j;
}

const char* OutcomeName(SettingOutcome outcome) {
    switch (outcome) {
        case SettingOutcome::kSent: return "sent";
        case SettingOutcome::kWouldSend: return "would_send";
        case SettingOutcome::kUnchanged: return "unchanged";
        case SettingOutcome::kRefused: return "refused";
        case SettingOutcome::kNotSent: return "not_sent";
    }
    // Reached only by a number that is none of the enumerators.
    return "not_sent";
}

ordered_json SettingJson(const SettingResult& r, bool withTrace) {
    ordered_json j = {{"item", r.text.item}};
    if (r.item) {
        j["id"] = IdText(r.item->id);
        j["name"] = r.item->name ? ordered_json(*r.item->name) : ordered_json(nullptr);
    }
    if (r.core) j["core"] = *r.core;
    if (r.key) j["key"] = r.partName;
    j["requested"] = r.text.value;
    j["outcome"] = OutcomeName(r.outcome);
    if (!r.problem.empty()) j["problem"] = r.problem;
    if (r.raw) j["to"] = ValueJson(*r.raw, r.requested);
    if (r.before) j["before"] = UnitJson(*r.before);
    // Only a setting that was sent has a status to report. A null "after" then says that no value
    // was had afterwards, which differs from the key being absent.
    if (r.outcome == SettingOutcome::kSent) {
        j["status"] = StatusName(r.status);
        j["after"] = r.after ? UnitJson(*r.after) : ordered_json(nullptr);
    }
    if (withTrace) j["trace"] = TraceJson(r.trace);
    return j;
}

}  // namespace bsp::core
