// bsp sensors: the board's monitored readings and fan settings as a person reads them, from
// the item provider's own items (through the 32-bit companion).
#include <unistd.h>

#include <chrono>
#include <memory>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board/devices/fan_model.h"
#include "board/profile/board.h"
#include "board/profile/sensor_readings.h"
#include "board/profile/state_directory.h"
#include "tools/bsp/cli/command.h"
#include "tools/bsp/items_companion.h"
#include "tools/common/cli_numbers.h"

namespace bsp {
namespace {

constexpr const char* kSensorsUsage =
    "usage: bsp sensors [OPTIONS]\n"
    "\n"
    "Shows each monitored reading with its value and range (temperatures in degrees\n"
    "Celsius, fan speeds in rpm, voltages in volts) and each fan header's control setting\n"
    "and mode, as the item provider reports them on the board model.\n"
    "\n"
    "  --json              one JSON object per reading and per fan header\n"
    "  --watch [SECONDS]   read again every SECONDS (default 2) until interrupted; on a\n"
    "                      terminal the view is redrawn in place\n"
    "  --count N           with --watch: stop after N views\n"
    "  --board DIR         board state directory (default: $BSP_BOARD, else\n"
    "                      $XDG_STATE_HOME/bsp/board, else ~/.local/state/bsp/board)\n"
    "\n"
    "Exit status: 0 done; 1 failure (companion missing, board unusable); 2 wrong usage.\n";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "bsp sensors: %s\n%s", message.c_str(), kSensorsUsage);
    return 2;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "bsp sensors: %s\n", message.c_str());
    return 1;
}

enum class Unit { kCelsius, kRpm, kVolts };

struct Reading {
    std::string name;
    Unit unit;
    bool answered;
    int64_t value;  // tenths of a degree, rpm or millivolts
    int64_t low, high;
};

struct FanHeader {
    std::string name;
    std::string control;  // auto, PWM or DC: the stored setting
    std::string mode;     // PWM or DC: what the header runs in
    std::string source;   // the temperatures the board's fan controller follows for it
};

uint32_t Group(uint32_t id) { return id >> 24; }

// Fields of the companion's answer lines; a field that is missing or of another type is empty.
std::string Text(const nlohmann::json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}
uint32_t Number(const nlohmann::json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_number_unsigned() ? it->get<uint32_t>() : 0;
}
bool Answered(uint32_t status) { return status == 0x01 || status == 0x21; }

std::string Scaled(Unit unit, int64_t v) {
    char text[32];
    switch (unit) {
        case Unit::kCelsius:
            std::snprintf(text, sizeof text, "%.1f °C", static_cast<double>(v) / 10);
            break;
        case Unit::kRpm:
            std::snprintf(text, sizeof text, "%lld rpm", static_cast<long long>(v));
            break;
        case Unit::kVolts:
            std::snprintf(text, sizeof text, "%.3f V", static_cast<double>(v) / 1000);
            break;
    }
    return text;
}

const char* UnitWord(Unit unit) {
    return unit == Unit::kCelsius ? "celsius" : unit == Unit::kRpm ? "rpm" : "volts";
}

// The readings and fan settings among the provider's items.
struct View {
    std::vector<Reading> readings;
    std::vector<FanHeader> fans;
};

// The control bytes of the five headers and the PWM-DC items that report their modes,
// in the provider's order.
constexpr uint32_t kFanControlIds[] = {0x04070010, 0x04070070, 0x04070060, 0x04070050,
                                       0x04070040};
constexpr uint32_t kFanModeIds[] = {0x04060018, 0x04070078, 0x04070068, 0x04070058,
                                    0x04070048};

View Collect(const std::vector<nlohmann::json>& items) {
    View view;
    auto find = [&](uint32_t id) -> const nlohmann::json* {
        for (const auto& item : items) {
            if (Number(item, "id") == id) return &item;
        }
        return nullptr;
    };
    for (const auto& item : items) {
        const uint32_t id = Number(item, "id");
        if (Group(id) != 0x06 || Text(item, "name").empty()) continue;
        const uint32_t kind = (id >> 16) & 0xFF;
        const Unit unit = kind == 0x03 ? Unit::kCelsius : kind == 0x04 ? Unit::kRpm : Unit::kVolts;
        view.readings.push_back({Text(item, "name"), unit,
                                 Answered(Number(item, "status")),
                                 static_cast<int32_t>(Number(item, "value")),
                                 static_cast<int32_t>(Number(item, "rangeLow")),
                                 static_cast<int32_t>(Number(item, "rangeHigh"))});
    }
    for (size_t i = 0; i < std::size(kFanControlIds); ++i) {
        const nlohmann::json* control = find(kFanControlIds[i]);
        const nlohmann::json* mode = find(kFanModeIds[i]);
        if (control == nullptr) continue;
        static const char* const kControls[] = {"auto", "PWM", "DC"};
        const uint32_t c = Number(*control, "value");
        FanHeader fan{Text(*control, "name"),
                      Answered(Number(*control, "status")) && c < 3 ? kControls[c] : "?", "?", "?"};
        if (mode != nullptr && Answered(Number(*mode, "status"))) {
            // The CPU header reports 0/1, the others 1/2, for PWM and DC.
            const uint32_t m = Number(*mode, "value") + (i == 0 ? 1 : 0);
            fan.mode = m == 1 ? "PWM" : m == 2 ? "DC" : "?";
        }
        view.fans.push_back(fan);
    }
    return view;
}

// Pads to a width in characters, not bytes ("°" takes two bytes).
std::string Padded(const std::string& text, size_t width) {
    size_t characters = 0;
    for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
    return text + std::string(characters < width ? width - characters : 0, ' ');
}

void PrintTable(const View& view) {
    std::printf("%-18s %-12s %s\n", "SENSOR", "VALUE", "RANGE");
    for (const Reading& r : view.readings) {
        const std::string value = r.answered ? Scaled(r.unit, r.value) : "no answer";
        std::printf("%-18s %s %s .. %s\n", r.name.c_str(), Padded(value, 12).c_str(),
                    Scaled(r.unit, r.low).c_str(), Scaled(r.unit, r.high).c_str());
    }
    std::printf("\n%-18s %-12s %-6s %s\n", "FAN HEADER", "CONTROL", "MODE", "SOURCE");
    for (const FanHeader& f : view.fans) {
        std::printf("%-18s %-12s %-6s %s\n", f.name.c_str(), f.control.c_str(), f.mode.c_str(),
                    f.source.c_str());
    }
}

void PrintJson(const View& view) {
    for (const Reading& r : view.readings) {
        nlohmann::json line = {{"kind", "reading"}, {"name", r.name}, {"unit", UnitWord(r.unit)},
                               {"ok", r.answered}};
        const double scale = r.unit == Unit::kRpm ? 1 : r.unit == Unit::kCelsius ? 10 : 1000;
        if (r.answered) line["value"] = static_cast<double>(r.value) / scale;
        line["low"] = static_cast<double>(r.low) / scale;
        line["high"] = static_cast<double>(r.high) / scale;
        std::printf("%s\n", line.dump().c_str());
    }
    for (const FanHeader& f : view.fans) {
        const nlohmann::json line = {{"kind", "fan"},
                                     {"name", f.name},
                                     {"control", f.control},
                                     {"mode", f.mode},
                                     {"source", f.source}};
        std::printf("%s\n", line.dump().c_str());
    }
}

struct Options {
    bool json = false;
    std::optional<unsigned> watchSeconds;
    std::optional<unsigned> count;
    std::string board;
};

// Empty on success, else the usage error.
std::string Parse(const std::vector<std::string>& args, Options& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--json") {
            o.json = true;
        } else if (a == "--watch") {
            o.watchSeconds = 2;
            if (i + 1 < args.size() && args[i + 1][0] != '-') {
                const std::optional<uint32_t> s = ParseWord(args[++i]);
                if (!s || *s == 0 || *s > 3600) return "--watch takes 1 to 3600 seconds";
                o.watchSeconds = *s;
            }
        } else if (a == "--count") {
            const std::optional<uint32_t> n = ++i < args.size() ? ParseWord(args[i]) : std::nullopt;
            if (!n || *n == 0) return "--count takes a number of views";
            o.count = *n;
        } else if (a == "--board") {
            if (++i == args.size()) return "--board needs a directory";
            o.board = args[i];
        } else {
            return "unknown argument '" + a + "'";
        }
    }
    if (o.count && !o.watchSeconds) return "--count goes with --watch";
    return "";
}

// One reading of every item; empty with a message on failure.
std::optional<View> Read(const std::filesystem::path& companion, const std::string& boardDir,
                         std::string& error) {
    const CompanionResult result = RunItemsCompanion(companion, {"--board", boardDir, "list"});
    if (!result.error.empty()) {
        error = result.error;
        return std::nullopt;
    }
    std::vector<nlohmann::json> items;
    for (const std::string& line : result.lines) {
        if (line.empty()) continue;
        const nlohmann::json o = nlohmann::json::parse(line, nullptr, false);
        if (o.is_discarded() || !o.is_object()) {
            error = "unreadable answer from the companion: " + line;
            return std::nullopt;
        }
        if (Text(o, "kind") == "error") {
            error = Text(o, "message");
            return std::nullopt;
        }
        if (Text(o, "kind") == "item") items.push_back(o);
    }
    if (result.exitCode != 0) {
        error = "the item companion failed (exit code " + std::to_string(result.exitCode) + ")";
        return std::nullopt;
    }
    View view = Collect(items);
    // The sources are the fan controller's: the provider keeps no list across processes, so
    // they are read from the board's hardware monitor, as the controller holds them.
    std::unique_ptr<board::Board> b = board::Board::Open(boardDir, error, board::LockMode::kShared);
    if (!b) return std::nullopt;
    board::SensorReadings* readings = board::SensorReadings::Of(*b);
    for (unsigned i = 0; i < view.fans.size() && i < board::FanModel::kFans; ++i) {
        view.fans[i].source = readings != nullptr ? readings->Fans().SourceWords(i) : "?";
    }
    return view;
}

int RunSensors(const std::vector<std::string>& args) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kSensorsUsage, stdout);
        return 0;
    }
    Options o;
    if (const std::string problem = Parse(args, o); !problem.empty()) return UsageError(problem);
    std::string error;
    const std::filesystem::path boardDir =
        board::ResolveStateDirectory(o.board.empty() ? nullptr : o.board.c_str(), error);
    if (boardDir.empty()) return Failure(error);
    const std::filesystem::path companion = FindItemsCompanion(error);
    if (companion.empty()) return Failure(error);

    const bool redraw = o.watchSeconds && isatty(STDOUT_FILENO) && !o.json;
    for (unsigned view = 0;; ++view) {
        const std::optional<View> v = Read(companion, boardDir.string(), error);
        if (!v) return Failure(error);
        if (redraw) std::fputs("\x1b[H\x1b[J", stdout);  // home, clear: redraw in place
        else if (view > 0 && !o.json) std::fputc('\n', stdout);
        o.json ? PrintJson(*v) : PrintTable(*v);
        std::fflush(stdout);
        if (!o.watchSeconds || (o.count && view + 1 >= *o.count)) return 0;
        std::this_thread::sleep_for(std::chrono::seconds(*o.watchSeconds));
    }
}

}  // namespace

BSP_COMMAND("sensors", "the board's temperatures, fan speeds, voltages and fan modes", [](::bsp::cli::Command& c) {
    ::bsp::cli::DeclarePassthrough(c, kSensorsUsage, &RunSensors);
});

}  // namespace bsp
