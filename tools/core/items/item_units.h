#pragma once
// What an item's value stands for, in its unit. A setting's value is an index: it stands for
// minimum + value x step in the item's base unit (a ratio, kHz, mV or 10 uV); a monitored
// reading's value is the reading itself (tenths of a degree, rpm, mV); a list item's value is
// an option. These are the only conversions between raw values and units in the tool.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bsp::core {

enum class Unit { kNone, kRatio, kMegahertz, kKilohertz, kVolts, kMillivolts, kCelsius, kRpm, kPercent };

// "x", "MHz", "kHz", "V", "mV", "°C", "rpm", "%", or "" for kNone.
const char* UnitSymbol(Unit unit);

enum class Encoding {
    kPlain,            // the raw value itself, no unit
    kOptions,          // an option: the provider's option names, or the catalogue's
    kRatioIndex,       // a ratio
    kKilohertzIndex,   // a frequency in kHz, shown in MHz
    kVoltageIndex,     // mV: an offset when the minimum is below 0, else a voltage shown in V
    kOffsetIndex,      // an offset in mV
    kTargetIndex,      // a voltage in mV shown in V; index 0 is no target
    kTenMicrovoltIndex,  // a voltage in units of 10 uV, shown in V
    kTenthCelsiusReading,
    kRpmReading,
    kMillivoltReading,  // shown in V
    kCelsiusValue,      // whole degrees
};

// The words of an item that decide what its raw values stand for.
struct Scale {
    Encoding encoding = Encoding::kPlain;
    int32_t minimum = 0;  // the number of the minimum field
    int32_t step = 0;
    uint32_t count = 0;
    // kOptions: the name of each value; an absent entry is not offered.
    std::vector<std::optional<std::string>> names;
};

struct UnitValue {
    double number = 0;  // in `unit`
    Unit unit = Unit::kNone;
    std::optional<std::string> name;  // an option's name, or "none" for no voltage target
    std::string text;                 // what a person reads: "28x", "-50 mV", "1.200 V", "Auto"
};

// What raw value `raw` stands for; nothing for an option that has no name.
std::optional<UnitValue> ValueOf(const Scale& scale, uint32_t raw);

struct RangeInUnits {
    std::optional<UnitValue> low, high;  // none for options and items without a range
    std::optional<UnitValue> step;       // only when it is not the unit's own step of 1
    std::optional<std::pair<uint32_t, uint32_t>> raw;  // the raw values of a setting's range
    // "8x..83x (raw 0..75)", "1.000 V..1.800 V, step 5 mV (raw 0..160)", "0=Auto, 1=Manual",
    // "35.0 °C..105.0 °C" for a reading, "-" without a range.
    std::string text;
};
// For a monitored reading the range is the item's own low and high words.
RangeInUnits RangeOf(const Scale& scale, std::optional<std::pair<int32_t, int32_t>> readingRange);

// A value a person typed: a bare number is a raw value; a number with a unit, a quantity;
// anything else a word (an option's name).
struct TypedValue {
    enum class Kind { kRaw, kQuantity, kWord } kind = Kind::kWord;
    uint32_t raw = 0;
    double number = 0;
    Unit unit = Unit::kNone;
    std::string word;
};
// Nothing for a number that is neither a raw value nor a quantity with a unit ("-5", "1.5").
std::optional<TypedValue> ParseTypedValue(std::string_view text);

// The raw value a typed value stands for under `scale`, or nothing with why in `error` (a unit
// this item does not take, a value between two steps, an unknown option). The raw value may
// still lie outside the item's range: that is the range check's to say.
std::optional<int64_t> RawValueOf(const Scale& scale, const TypedValue& value, std::string& error);

// Names and units are matched ignoring the case of ASCII letters.
std::string Lowered(std::string_view text);

}  // namespace bsp::core
