/*
 * Turns a SensorsView into a flat list of named attributes and serves reads and writes on them.
 * The constructor builds the list once; an entry either carries its finished text or names a
 * source that Read and Write switch on to call the MonitorChip passed in. Limits come from the
 * view and stay as they were when it was taken, while values, alarms and pwm states are fetched at
 * each read. Results are errno numbers, with 0 for success.
 */
#include "tools/core/sensors/hwmon_chip.h"

#include <cerrno>
#include <charconv>
#include <cmath>

namespace bsp::core {
namespace {

namespace monitor = contracts::monitor;

// A value of the sensors view in hwmon's unit.
int64_t HwmonNumber(const UnitValue& v) {
    // Degrees and volts are scaled by 1000, so 42.5 °C becomes 42500 and 1.2 V becomes 1200;
    // rounding keeps a binary fraction just under the number from losing a unit.
    switch (v.unit) {
        case Unit::kCelsius:
        case Unit::kVolts:
            return std::llround(v.number * 1000);
        default:
            return std::llround(v.number);  // rpm, mV
    }
}

// Null for an item without a register in kReadings; AddReading then leaves that sensor out.
const monitor::Reading* ReadingOfItem(uint32_t item) {
    for (const monitor::Reading& r : monitor::kReadings) {
        if (r.item == item) return &r;
    }
    return nullptr;
}

std::string Line(int64_t number) { return std::to_string(number) + "\n"; }

// A number as sysfs attributes take one: decimal digits, one newline at most after them.
std::optional<int64_t> SysfsNumber(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be consumed: "12a", "128 " and a second newline fail on `end`, a
    // number too large for int64_t on `ec`, and a lone newline is empty by now.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

constexpr int kManual = 1;
constexpr int kAutomatic = 2;

}  // namespace

// The source stays at its default, kText, which is how FixedText and Read recognise an entry that
// needs no chip.
HwmonChip::Entry HwmonChip::Fixed(std::string name, std::string text) {
    Entry e;
    e.attribute.name = std::move(name);
    e.text = std::move(text);
    return e;
}

HwmonChip::Entry HwmonChip::Live(std::string name, Source source) {
    Entry e;
    e.attribute.name = std::move(name);
    e.source = source;
    return e;
}

HwmonChip::HwmonChip(const SensorsView& view) {
    // Keeps what stands before the first dash, here "bsp_superio"; without a dash find gives npos
    // and the whole name is kept.
    const std::string name = view.chip.substr(0, view.chip.find('-'));  // "bsp_superio-isa-0290"
    entries_.push_back(Fixed("name", name + "\n"));
    for (const SensorReading& r : view.readings) AddReading(r);
    for (unsigned i = 0; i < contracts::fan::kOutputCount; ++i) {
        // Attribute names count from 1 and outputs from 0, so pwm3 drives output 2; `output` keeps
        // the index the chip calls take.
        const std::string pwm = "pwm" + std::to_string(i + 1);
        for (const auto& [suffix, source] :
             {std::pair{"", Source::kPwm}, std::pair{"_enable", Source::kPwmEnable},
              std::pair{"_mode", Source::kPwmMode}}) {
            Entry e = Live(pwm + suffix, source);
            e.attribute.writable = true;
            e.output = i;
            entries_.push_back(e);
        }
    }
}

void HwmonChip::AddReading(const SensorReading& r) {
    const monitor::Reading* reading = ReadingOfItem(r.id);
    if (reading == nullptr) return;
    // The number is the view's own, so leaving out a reading does not renumber the ones after it.
    const std::string prefix = FeaturePrefix(r.kind) + std::to_string(r.number);
    Entry input = Live(prefix + "_input", Source::kInput);
    // Points into the kReadings table rather than holding a copy.
    input.reading = reading;
    entries_.push_back(input);
    entries_.push_back(Fixed(prefix + "_label", r.name + "\n"));
    Entry alarm = Live(prefix + "_alarm", Source::kAlarm);
    alarm.reading = reading;
    // The limits are kept twice: as text for _min and _max, and as numbers in the alarm entry, in
    // the unit MonitorChip::Value returns. A missing limit yields no attribute and is not tested
    // by the alarm.
    if (r.min) {
        alarm.min = HwmonNumber(*r.min);
        entries_.push_back(Fixed(prefix + "_min", Line(*alarm.min)));
    }
    if (r.max) {
        alarm.max = HwmonNumber(*r.max);
        entries_.push_back(Fixed(prefix + "_max", Line(*alarm.max)));
    }
    // Added last because push_back copies the entry, which must have its limits by then.
    entries_.push_back(alarm);
}

std::vector<HwmonChip::Attribute> HwmonChip::Attributes() const {
    std::vector<Attribute> out;
    for (const Entry& e : entries_) out.push_back(e.attribute);
    return out;
}

const HwmonChip::Entry* HwmonChip::FindEntry(std::string_view name) const {
    for (const Entry& e : entries_) {
        if (e.attribute.name == name) return &e;
    }
    return nullptr;
}

// The pointer leads into entries_, which only the constructor fills, so it holds as long as this
// object is neither destroyed nor assigned to.
const HwmonChip::Attribute* HwmonChip::Find(std::string_view name) const {
    const Entry* e = FindEntry(name);
    return e ? &e->attribute : nullptr;
}

std::optional<std::string> HwmonChip::FixedText(std::string_view name) const {
    const Entry* e = FindEntry(name);
    if (e == nullptr || e->source != Source::kText) return std::nullopt;
    return e->text;
}

int HwmonChip::Read(std::string_view name, MonitorChip& chip, std::string& text) const {
    const Entry* e = FindEntry(name);
    if (e == nullptr) return ENOENT;
    // Stays empty when the chip gives nothing, which becomes EIO below; `text` is then left
    // untouched.
    std::optional<int64_t> number;
    switch (e->source) {
        case Source::kText:
            text = e->text;
            return 0;
        case Source::kInput:
            number = chip.Value(*e->reading);
            break;
        case Source::kAlarm:
            // Gives 1 outside the limits and 0 within; a value equal to a limit raises no alarm.
            // With min 600 and no max, 599 rpm gives 1 and 600 gives 0.
            if (const std::optional<int64_t> v = chip.Value(*e->reading))
                number = (e->min && *v < *e->min) || (e->max && *v > *e->max);
            break;
        case Source::kPwm:
            number = chip.Duty(e->output);
            break;
        case Source::kPwmEnable:
            if (const std::optional<bool> automatic = chip.Automatic(e->output))
                number = *automatic ? kAutomatic : kManual;
            break;
        case Source::kPwmMode:
            // An empty answer stays empty through the conversion to a number; true becomes 1 and
            // false 0.
            number = chip.DrivesPwm(e->output);
            break;
    }
    if (!number) return EIO;
    text = Line(*number);
    return 0;
}

int HwmonChip::Write(std::string_view name, std::string_view text, MonitorChip& chip) const {
    const Entry* e = FindEntry(name);
    if (e == nullptr) return ENOENT;
    // Name, permission, syntax and range are checked in this order before the chip is touched, so
    // a refused write changes no register.
    if (!e->attribute.writable) return EACCES;
    const std::optional<int64_t> value = SysfsNumber(text);
    if (!value) return EINVAL;
    bool done = false;
    switch (e->source) {
        case Source::kPwm:
            // Checked before the cast, which would turn 256 into 0 and stop the fan's drive
            // instead of refusing the value.
            if (*value < 0 || *value > 255) return EINVAL;
            done = chip.SetDuty(e->output, static_cast<uint8_t>(*value));
            break;
        case Source::kPwmEnable:
            if (*value != kManual && *value != kAutomatic) return EINVAL;
            done = chip.SetAutomatic(e->output, *value == kAutomatic);
            break;
        case Source::kPwmMode:
            if (*value != 0 && *value != 1) return EINVAL;
            done = chip.SetDrivesPwm(e->output, *value == 1);
            break;
        default:
            return EACCES;
    }
    return done ? 0 : EIO;
}

}  // namespace bsp::core
