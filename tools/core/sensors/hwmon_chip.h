#pragma once
// The board's chip as the kernel's hwmon sysfs interface shows it to monitoring tools
// (libsensors, fancontrol): `name`; tempN_, fanN_ and inN_ attributes numbered as `bsp
// sensors -j` numbers them, with labels and limits from the sensors view (the provider's names
// and ranges, the firmware's fan limits) and values read live through the chip; pwmN,
// pwmN_enable and pwmN_mode for each fan controller output. Units are hwmon's: millidegrees
// Celsius, rpm, millivolts, a duty of 0-255; pwmN_enable is 1 for the manual duty and 2 for
// the chip's own curve, pwmN_mode 0 for DC and 1 for PWM.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/core/sensors/monitor_chip.h"
#include "tools/core/sensors/sensor_view.h"

namespace bsp::core {

class HwmonChip {
  public:
    explicit HwmonChip(const SensorsView& view);

    struct Attribute {
        std::string name;
        bool writable = false;
    };
    std::vector<Attribute> Attributes() const;
    // Null when the chip has no such attribute.
    const Attribute* Find(std::string_view name) const;

    // The text of an attribute that does not change (name, labels, limits), which needs no
    // chip; nothing for one read from the chip.
    std::optional<std::string> FixedText(std::string_view name) const;
    // The attribute's text as sysfs gives it ("42000\n"): 0, or ENOENT for no such attribute
    // and EIO when the chip does not answer.
    int Read(std::string_view name, MonitorChip& chip, std::string& text) const;
    // One write of a number as sysfs takes it ("128" or "128\n"): 0, or EACCES for an
    // attribute that cannot be written, EINVAL for a value it does not take, EIO when the
    // chip does not answer.
    int Write(std::string_view name, std::string_view text, MonitorChip& chip) const;

  private:
    enum class Source { kText, kInput, kAlarm, kPwm, kPwmEnable, kPwmMode };
    struct Entry {
        Attribute attribute;
        Source source = Source::kText;
        std::string text;  // kText
        const contracts::monitor::Reading* reading = nullptr;
        std::optional<int64_t> min, max;  // for the alarm
        unsigned output = 0;              // kPwm...
    };
    static Entry Fixed(std::string name, std::string text);
    static Entry Live(std::string name, Source source);
    const Entry* FindEntry(std::string_view name) const;
    void AddReading(const SensorReading& reading);

    std::vector<Entry> entries_;
};

}  // namespace bsp::core
