// bsp sensors (and bsp fans): the board's readings and fan headers as the core reads them
// (tools/core/sensors), shown as a table, as `sensors -u` shows raw values, or as one JSON
// document shaped as `sensors -j`'s (documents/sensors_document.h).
#include <cstdio>
#include <string>

#include "tools/bsp/cli/command.h"
#include "tools/bsp/cli/context.h"
#include "tools/bsp/cli/json.h"
#include "tools/bsp/cli/table.h"
#include "tools/bsp/cli/watch.h"
#include "tools/bsp/common_text.h"
#include "tools/bsp/documents/sensors_document.h"
#include "tools/bsp/hwmon/hwmon_mount.h"
#include "tools/core/sensors/sensor_view.h"

namespace bsp {
namespace {

using cli::Column;
using cli::Context;
using cli::Table;

struct SensorsArgs {
    bool raw = false;
    bool json = false;
    bool curves = false;
    std::string watch;
    std::string count;
};

std::string Limit(const std::optional<core::UnitValue>& v) { return v ? v->text : "-"; }

std::string Percent(std::optional<unsigned> duty) {
    return duty ? std::to_string(*duty) + " %" : "-";
}

std::string CurveText(const core::FanHeaderView& f) {
    std::string text;
    for (const core::CurvePoint& p : f.curve) {
        if (!text.empty()) text += ", ";
        text += std::to_string(p.celsius) + " °C: " + std::to_string(p.dutyPercent) + " %";
    }
    return text.empty() ? "-" : text;
}

void RenderTable(Context& c, const core::SensorsView& v, bool curves) {
    if (!curves) {
        Table readings({{"SENSOR", Column::Fit::kCut},
                        {"VALUE", Column::Fit::kKeep, true},
                        {"MIN", Column::Fit::kKeep, true},
                        {"MAX", Column::Fit::kKeep, true},
                        {"DUTY", Column::Fit::kKeep, true},
                        {""}});
        for (const core::SensorReading& r : v.readings) {
            readings.Row({r.name, r.answered ? r.value.text : "no answer", Limit(r.min),
                          Limit(r.max), Percent(r.dutyPercent), r.alarm ? "ALARM" : ""});
        }
        c.Render(readings);
        c.Print("\n");
    }
    std::vector<Column> columns = {
        {"FAN HEADER", Column::Fit::kCut}, {"CONTROL"}, {"MODE"}, {"SOURCE", Column::Fit::kWrap}};
    if (curves) {
        columns.push_back({"FOLLOWS"});
        columns.push_back({"DUTY", Column::Fit::kKeep, true});
        columns.push_back({"CURVE", Column::Fit::kWrap, false, Column::Narrow::kUnder});
    }
    Table fans(columns);
    for (const core::FanHeaderView& f : v.fans) {
        std::vector<std::string> row = {f.name, f.control, f.mode, f.source};
        if (curves) {
            row.push_back(f.controlMode.empty() ? "-" : f.controlMode);
            row.push_back(Percent(f.dutyPercent));
            row.push_back(CurveText(f));
        }
        fans.Row(row);
    }
    c.Render(fans);
}

// A number as lm-sensors prints raw values.
std::string RawNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

void RenderRaw(Context& c, const core::SensorsView& v) {
    std::string text = v.chip + "\nAdapter: ISA adapter\n";
    for (const core::SensorReading& r : v.readings) {
        text += r.name + ":\n";
        for (const auto& [name, value] : SensorSubfeatures(r))
            text += "  " + name + ": " + RawNumber(value) + "\n";
    }
    c.Print(text);
}

int Show(Context& c, const SensorsArgs& a, bool curves) {
    const bool json = a.json || c.WantsJson();
    if (a.raw && json) return c.Usage("-u and -j are two forms of the output: choose one");
    unsigned count = 0;
    if (!a.count.empty()) {
        const std::optional<core::TypedValue> n = core::ParseTypedValue(a.count);
        if (!n || n->kind != core::TypedValue::Kind::kRaw || n->raw == 0)
            return c.Usage("--count takes a number of views, not '" + a.count + "'");
        if (a.watch.empty()) return c.Usage("--count goes with --watch");
        count = n->raw;
    }
    std::optional<double> seconds;
    if (!a.watch.empty()) {
        std::string error;
        seconds = cli::ParseInterval(a.watch, error);
        if (!seconds) return c.Usage("--watch: " + error);
    }
    core::SessionOptions options;
    options.board = c.BoardOption();
    const auto view = [&]() {
        std::string error;
        const std::optional<core::SensorsView> v = core::ReadSensors(options, error);
        if (!v) return c.Fail(error);
        NoteNewBoard(c, v->createdBoard, v->boardDirectory);
        if (json) {
            seconds ? c.EmitRecord(SensorsDocument(*v, curves)) : c.Emit(SensorsDocument(*v, curves));
        } else if (a.raw) {
            RenderRaw(c, *v);
        } else {
            RenderTable(c, *v, curves);
        }
        if (!curves && !v->AnyAnswered()) return c.Fail("no reading answered");
        return cli::kExitDone;
    };
    if (!seconds) return view();
    return cli::Watch(c, *seconds, count, view);
}

struct MountArgs {
    std::string dir, device;
};

int Mount(Context& c, const MountArgs& a) {
    const hwmon::MountMessages messages{[&c](const std::string& text) { c.Note(text); },
                                        [&c](const std::string& text) { c.Warn(text); }};
    std::string error;
    if (!hwmon::MountSensors({c.BoardOption(), a.dir, a.device}, messages, error))
        return c.Fail(error);
    return cli::kExitDone;
}

constexpr const char* kMountHelp =
    "Serves the board's Super I/O hardware monitor at DIR as the kernel's hwmon sysfs "
    "directory for it, so lm-sensors and fancontrol work on it unchanged once DIR (or a link "
    "to it) is /sys/class/hwmon/hwmonN, e.g. in a private mount namespace with a tmpfs over "
    "/sys/class. It has name, tempN_/fanN_/inN_ input, label, min, max and alarm as 'bsp "
    "sensors -j' numbers them, and pwmN (0-255), pwmN_enable (1 manual, 2 the chip's curve) "
    "and pwmN_mode (0 DC, 1 PWM) for each fan output, in hwmon's units (millidegrees, rpm, "
    "mV). Values are read from the chip through its ports at each read, and a write to a "
    "pwm file programs the fan controller and is in the board's state before it returns; "
    "the board's clock runs with real time, so a fan's speed follows a new duty over about a "
    "second. Labels and limits are read once, at the start.\n\n"
    "The mount runs in the foreground until Ctrl-C, SIGTERM or 'umount DIR'; one mount per "
    "board. It holds the board only while it answers a tool: any other bsp command on the "
    "board meanwhile (bsp board set temperature.cpu 75, say) waits for the answer under way "
    "and then runs as usual, and the mount shows what it changed.";

void DeclareViewOptions(cli::Command& c, SensorsArgs& a) {
    c.Option("--watch", "SECONDS", a.watch,
             "read again every SECONDS (0.1 to 3600, fractions allowed) until interrupted; on a "
             "terminal the view is redrawn in place, with --json one record per line")
        .Option("--count", "N", a.count, "with --watch: stop after N views");
}

void DeclareSensors(cli::Command& c) {
    SensorsArgs& a = c.Keep<SensorsArgs>();
    c.Describe(
        "Each monitored reading of the item provider in its unit, with its limits (a fan's\n"
        "minimum is the firmware's low-speed limit, a voltage's the rail's range; a temperature\n"
        "has only a high limit, the top of its range: the range's floor is where a gauge starts)\n"
        "and ALARM when it lies outside them, as an empty fan header under its minimum does; each\n"
        "fan header's stored control, the mode it runs in and the temperatures its output\n"
        "follows, read from the fan controller. Exit status 1 when no reading answers.");
    c.Flag("-u", a.raw, "raw values, one subfeature per line, as sensors -u prints them")
        .Flag("-j", a.json, "one JSON document shaped as sensors -j's (the same as --json)")
        .Flag("--curves", a.curves, "the fan headers only, with the curve each output follows");
    DeclareViewOptions(c, a);
    c.Synopsis("[OPTIONS]").Run([&a](Context& ctx) { return Show(ctx, a, a.curves); });
    MountArgs& m = c.Keep<MountArgs>();
    c.Sub("mount", "the hardware monitor as a hwmon directory, for sensors and fancontrol")
        .Argument("DIR", m.dir, "the directory to mount on")
        .Option("--device", "PATH", m.device,
                "serve DIR/device as a link to PATH, the chip's device directory (libsensors "
                "names a chip on a platform device NAME-isa-ADDR, fancontrol needs one)")
        .Describe(kMountHelp)
        .Run([&m](Context& ctx) { return Mount(ctx, m); });
}

void DeclareFans(cli::Command& c) {
    SensorsArgs& a = c.Keep<SensorsArgs>();
    c.Describe(
        "Each fan header: its stored control and mode, the temperatures its output follows,\n"
        "whether it follows its curve (automatic) or a set duty (manual), the duty it drives\n"
        "now and the temperature-to-duty curve of the fan controller (bsp sensors --curves).");
    DeclareViewOptions(c, a);
    c.Run([&a](Context& ctx) { return Show(ctx, a, true); });
}

}  // namespace

BSP_COMMAND("sensors", "the board's temperatures, fan speeds, voltages and fan headers",
            DeclareSensors);
BSP_COMMAND("fans", "each fan header's mode, sources and temperature-to-duty curve", DeclareFans);

}  // namespace bsp
