#include "tools/core/items/item_units.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace bsp::core {
namespace {

// The unit a raw value's base number is counted in, per encoding.
enum class Base { kNone, kRatio, kKilohertz, kMillivolt, kTenMicrovolt, kTenthCelsius, kCelsius, kRpm };

Base BaseOf(Encoding e) {
    switch (e) {
        case Encoding::kRatioIndex: return Base::kRatio;
        case Encoding::kKilohertzIndex: return Base::kKilohertz;
        case Encoding::kVoltageIndex:
        case Encoding::kOffsetIndex:
        case Encoding::kTargetIndex:
        case Encoding::kMillivoltReading: return Base::kMillivolt;
        case Encoding::kTenMicrovoltIndex: return Base::kTenMicrovolt;
        case Encoding::kTenthCelsiusReading: return Base::kTenthCelsius;
        case Encoding::kCelsiusValue: return Base::kCelsius;
        case Encoding::kRpmReading: return Base::kRpm;
        case Encoding::kPlain:
        case Encoding::kOptions: return Base::kNone;
    }
    return Base::kNone;
}

bool IsIndex(Encoding e) {
    switch (e) {
        case Encoding::kRatioIndex:
        case Encoding::kKilohertzIndex:
        case Encoding::kVoltageIndex:
        case Encoding::kOffsetIndex:
        case Encoding::kTargetIndex:
        case Encoding::kTenMicrovoltIndex: return true;
        default: return false;
    }
}

bool IsOffset(const Scale& s) {
    return s.encoding == Encoding::kOffsetIndex ||
           (s.encoding == Encoding::kVoltageIndex && s.minimum < 0);
}

std::string Format(const char* format, double number) {
    char text[48];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

UnitValue Made(double number, Unit unit, std::string text) {
    UnitValue v;
    v.number = number;
    v.unit = unit;
    v.text = std::move(text);
    return v;
}

UnitValue Volts(double millivolts) {
    return Made(millivolts / 1000, Unit::kVolts, Format("%.3f V", millivolts / 1000));
}

UnitValue OffsetMillivolts(int64_t mv) {
    return Made(static_cast<double>(mv), Unit::kMillivolts,
                mv == 0 ? "0 mV" : Format(mv > 0 ? "+%.0f mV" : "%.0f mV", static_cast<double>(mv)));
}

// A base number in the unit a person reads.
UnitValue FromBase(const Scale& s, int64_t base) {
    const double b = static_cast<double>(base);
    switch (BaseOf(s.encoding)) {
        case Base::kRatio: return Made(b, Unit::kRatio, Format("%.0fx", b));
        case Base::kKilohertz: return Made(b / 1000, Unit::kMegahertz, Format("%.2f MHz", b / 1000));
        case Base::kMillivolt: return IsOffset(s) ? OffsetMillivolts(base) : Volts(b);
        case Base::kTenMicrovolt: return Volts(b / 100);
        case Base::kTenthCelsius: return Made(b / 10, Unit::kCelsius, Format("%.1f °C", b / 10));
        case Base::kCelsius: return Made(b, Unit::kCelsius, Format("%.0f °C", b));
        case Base::kRpm: return Made(b, Unit::kRpm, Format("%.0f rpm", b));
        case Base::kNone: break;
    }
    return Made(b, Unit::kNone, Format("%.0f", b));
}

int64_t BaseNumber(const Scale& s, uint32_t raw) {
    if (IsIndex(s.encoding)) return int64_t{s.minimum} + int64_t{raw} * s.step;
    if (BaseOf(s.encoding) != Base::kNone) return static_cast<int32_t>(raw);  // a reading
    return raw;
}

// The step between two values, in the unit a person thinks of it: mV for voltages.
std::optional<UnitValue> StepOf(const Scale& s) {
    const double step = s.step;
    switch (BaseOf(s.encoding)) {
        case Base::kRatio:
            if (s.step == 1) return std::nullopt;
            return Made(step, Unit::kRatio, Format("%.0fx", step));
        case Base::kKilohertz: return Made(step / 1000, Unit::kMegahertz, Format("%g MHz", step / 1000));
        case Base::kMillivolt:
            if (s.step == 1) return std::nullopt;
            return Made(step, Unit::kMillivolts, Format("%g mV", step));
        case Base::kTenMicrovolt: return Made(step / 100, Unit::kMillivolts, Format("%g mV", step / 100));
        default: return std::nullopt;
    }
}

struct UnitWord {
    const char* word;  // lower case
    Unit unit;
};
constexpr UnitWord kUnitWords[] = {
    {"x", Unit::kRatio},      {"\xC3\x97", Unit::kRatio},   {"mhz", Unit::kMegahertz},
    {"khz", Unit::kKilohertz}, {"mv", Unit::kMillivolts},   {"v", Unit::kVolts},
    {"\xC2\xB0" "c", Unit::kCelsius}, {"c", Unit::kCelsius}, {"rpm", Unit::kRpm},
    {"%", Unit::kPercent},
};

const char* AcceptedUnits(Base base) {
    switch (base) {
        case Base::kRatio: return "a ratio such as 28x";
        case Base::kKilohertz: return "a frequency in MHz or kHz";
        case Base::kMillivolt:
        case Base::kTenMicrovolt: return "a voltage in V or mV";
        case Base::kTenthCelsius:
        case Base::kCelsius: return "a temperature in C";
        case Base::kRpm: return "a speed in rpm";
        case Base::kNone: break;
    }
    return "a raw value without a unit";
}

// The typed quantity in the encoding's base unit; nothing for a unit it does not take.
std::optional<double> InBase(Base base, const TypedValue& v) {
    const double n = v.number;
    switch (base) {
        case Base::kRatio: return v.unit == Unit::kRatio ? std::optional(n) : std::nullopt;
        case Base::kKilohertz:
            if (v.unit == Unit::kMegahertz) return n * 1000;
            return v.unit == Unit::kKilohertz ? std::optional(n) : std::nullopt;
        case Base::kMillivolt:
            if (v.unit == Unit::kVolts) return n * 1000;
            return v.unit == Unit::kMillivolts ? std::optional(n) : std::nullopt;
        case Base::kTenMicrovolt:
            if (v.unit == Unit::kVolts) return n * 100000;
            return v.unit == Unit::kMillivolts ? std::optional(n * 100) : std::nullopt;
        case Base::kTenthCelsius: return v.unit == Unit::kCelsius ? std::optional(n * 10) : std::nullopt;
        case Base::kCelsius: return v.unit == Unit::kCelsius ? std::optional(n) : std::nullopt;
        case Base::kRpm: return v.unit == Unit::kRpm ? std::optional(n) : std::nullopt;
        case Base::kNone: break;
    }
    return std::nullopt;
}

std::string OptionList(const Scale& s, bool withRaw) {
    std::string text;
    for (size_t i = 0; i < s.names.size() && i < s.count; ++i) {
        if (!s.names[i]) continue;
        if (!text.empty()) text += ", ";
        text += (withRaw ? std::to_string(i) + "=" : "") + *s.names[i];
    }
    return text;
}

}  // namespace

std::string Lowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

const char* UnitSymbol(Unit unit) {
    switch (unit) {
        case Unit::kRatio: return "x";
        case Unit::kMegahertz: return "MHz";
        case Unit::kKilohertz: return "kHz";
        case Unit::kVolts: return "V";
        case Unit::kMillivolts: return "mV";
        case Unit::kCelsius: return "\xC2\xB0" "C";
        case Unit::kRpm: return "rpm";
        case Unit::kPercent: return "%";
        case Unit::kNone: break;
    }
    return "";
}

std::optional<UnitValue> ValueOf(const Scale& s, uint32_t raw) {
    if (s.encoding == Encoding::kOptions) {
        UnitValue v = Made(raw, Unit::kNone, std::to_string(raw));
        if (raw < s.names.size() && s.names[raw]) v.name = v.text = *s.names[raw];
        return v;
    }
    if (s.encoding == Encoding::kTargetIndex && raw == 0) {
        UnitValue v = Made(0, Unit::kVolts, "none");
        v.name = "none";
        return v;
    }
    return FromBase(s, BaseNumber(s, raw));
}

RangeInUnits RangeOf(const Scale& s, std::optional<std::pair<int32_t, int32_t>> readingRange) {
    RangeInUnits r;
    if (s.encoding == Encoding::kOptions) {
        r.text = OptionList(s, true);
        if (r.text.empty()) r.text = "-";
        if (s.count > 0) r.raw = std::pair(0u, s.count - 1);
        return r;
    }
    if (readingRange) {
        r.low = FromBase(s, readingRange->first);
        r.high = FromBase(s, readingRange->second);
        r.text = r.low->text + ".." + r.high->text;
        return r;
    }
    const uint32_t first = s.encoding == Encoding::kTargetIndex ? 1 : 0;
    if (s.count <= first) {
        r.text = "-";
        return r;
    }
    r.raw = std::pair(0u, s.count - 1);
    const std::string rawText = std::to_string(r.raw->first) + ".." + std::to_string(r.raw->second);
    if (s.encoding == Encoding::kPlain) {
        r.text = rawText;
        return r;
    }
    r.low = ValueOf(s, first);
    r.high = ValueOf(s, s.count - 1);
    r.step = StepOf(s);
    r.text = r.low->text + ".." + r.high->text;
    if (r.step) r.text += ", step " + r.step->text;
    if (s.encoding == Encoding::kTargetIndex) r.text = "none, " + r.text;
    r.text += " (raw " + rawText + ")";
    return r;
}

std::optional<TypedValue> ParseTypedValue(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    TypedValue v;
    // A bare number: the raw value, decimal or 0x-prefixed hexadecimal.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string_view digits = hex ? text.substr(2) : text;
    bool allDigits = !digits.empty();
    for (char c : digits) allDigits = allDigits && (hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c)));
    if (allDigits) {
        if (digits.size() > 10) return std::nullopt;
        const unsigned long long n = std::strtoull(std::string(digits).c_str(), nullptr, hex ? 16 : 10);
        if (n > UINT32_MAX) return std::nullopt;
        v.kind = TypedValue::Kind::kRaw;
        v.raw = static_cast<uint32_t>(n);
        return v;
    }
    // A number with its unit: [+-]digits[.digits][spaces]unit.
    size_t i = 0;
    if (text[i] == '+' || text[i] == '-') ++i;
    const size_t numberStart = i;
    bool seenDigit = false, seenPoint = false;
    for (; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            seenDigit = true;
        } else if (text[i] == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (!seenDigit) {
        if (i > numberStart || numberStart > 0) return std::nullopt;  // "-", ".", "+x"
        v.kind = TypedValue::Kind::kWord;
        v.word = std::string(text);
        return v;
    }
    const std::string number(text.substr(0, i));
    size_t u = i;
    while (u < text.size() && text[u] == ' ') ++u;
    const std::string unitWord = Lowered(text.substr(u));
    for (const UnitWord& w : kUnitWords) {
        if (unitWord == w.word) {
            v.kind = TypedValue::Kind::kQuantity;
            v.number = std::strtod(number.c_str(), nullptr);
            v.unit = w.unit;
            return v;
        }
    }
    // A word that starts with a digit ("5 Level"? no such option) is not a value.
    return std::nullopt;
}

std::optional<int64_t> RawValueOf(const Scale& s, const TypedValue& v, std::string& error) {
    if (v.kind == TypedValue::Kind::kRaw) return v.raw;
    if (v.kind == TypedValue::Kind::kWord) {
        const std::string word = Lowered(v.word);
        if (s.encoding == Encoding::kOptions) {
            for (size_t i = 0; i < s.names.size(); ++i) {
                if (s.names[i] && Lowered(*s.names[i]) == word) return static_cast<int64_t>(i);
            }
            error = "is not one of its options (" + OptionList(s, false) + ")";
            return std::nullopt;
        }
        if (s.encoding == Encoding::kTargetIndex && word == "none") return 0;
        error = "is neither a raw value nor " + std::string(AcceptedUnits(BaseOf(s.encoding)));
        return std::nullopt;
    }
    const Base base = BaseOf(s.encoding);
    const std::optional<double> inBase = InBase(base, v);
    if (!inBase) {
        error = "has a unit this item does not take: it takes " + std::string(AcceptedUnits(base)) +
                " or a raw value";
        return std::nullopt;
    }
    const double rounded = std::round(*inBase);
    if (std::fabs(*inBase - rounded) > 1e-6 * std::max(1.0, std::fabs(*inBase)) ||
        std::fabs(rounded) > 1e12) {
        error = "is finer than the item can be set";
        return std::nullopt;
    }
    const int64_t b = static_cast<int64_t>(rounded);
    if (!IsIndex(s.encoding)) return b;  // a reading: the value itself
    if (s.encoding == Encoding::kTargetIndex && b == 0) return 0;
    const int64_t distance = b - s.minimum;
    if (s.step == 0) return distance == 0 ? 0 : -1;
    if (distance % s.step != 0) {
        const int64_t below = distance / s.step - (distance < 0 ? 1 : 0);
        error = "lies between two of the item's steps: the nearest are " +
                FromBase(s, s.minimum + below * s.step).text + " and " +
                FromBase(s, s.minimum + (below + 1) * s.step).text;
        return std::nullopt;
    }
    const int64_t raw = distance / s.step;
    // Index 0 of a target is "none": a target at the minimum itself cannot be set.
    if (s.encoding == Encoding::kTargetIndex && raw <= 0) return -1;
    return raw;
}

}  // namespace bsp::core
