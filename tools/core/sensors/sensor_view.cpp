#include "tools/core/sensors/sensor_view.h"

#include <cstdio>

#include "board/profile/board.h"
#include "board/profile/state_directory.h"
#include "tools/core/items/item_view.h"
#include "tools/core/sensors/monitor_ports.h"

namespace bsp::core {
namespace {

// Each fan header: its control setting, the item that reports the mode it runs in, its speed
// reading, and the bank of its output in the fan controller.
struct HeaderItems {
    uint32_t control, mode, speed;
    uint8_t bank;
};
constexpr HeaderItems kHeaders[] = {
    {0x04070010, 0x04060018, 0x06040013, 0x02},
    {0x04070070, 0x04070078, 0x06040073, 0x01},
    {0x04070060, 0x04070068, 0x06040083, 0x08},
    {0x04070050, 0x04070058, 0x06040093, 0x09},
    {0x04070040, 0x04070048, 0x060400A3, 0x0A},
};

// The fan controller's registers in an output's bank.
constexpr uint8_t kSourceSelect = 0x00, kSecondSource = 0x1D, kThirdSource = 0x1E;
constexpr uint8_t kMultiSource = 0x1F;  // bit 0: follow the hottest of the three
constexpr uint8_t kSourceMask = 0x1F, kSourceUnused = 0x1F;

constexpr const char* kChipName = "bsp_superio-isa-0290";

std::string SourceName(uint8_t code) {
    switch (code & kSourceMask) {
        case 0x1C: return "CPU";
        case 0x10: return "CPU Package";
        case 0x01: return "MotherBoard";
        case 0x0B: return "software";  // fed through "SIO Fan Source"
        default: break;
    }
    char text[16];
    std::snprintf(text, sizeof text, "code 0x%02X", code & kSourceMask);
    return text;
}

// The temperatures an output follows, or why they cannot be told.
std::string Sources(MonitorPorts& chip, uint8_t bank) {
    const std::optional<uint8_t> first = chip.Read(bank, kSourceSelect);
    const std::optional<uint8_t> multi = chip.Read(bank, kMultiSource);
    if (!first || !multi) return "no answer from the Super I/O chip";
    std::string words = SourceName(*first);
    if (!(*multi & 1)) return words;
    for (const uint8_t reg : {kSecondSource, kThirdSource}) {
        const std::optional<uint8_t> code = chip.Read(bank, reg);
        if (!code) return "no answer from the Super I/O chip";
        if ((*code & kSourceMask) != kSourceUnused) words += ", " + SourceName(*code);
    }
    return words;
}

SensorKind KindOf(uint32_t id) {
    switch ((id >> 16) & 0xFF) {
        case 0x03: return SensorKind::kTemperature;
        case 0x04: return SensorKind::kFan;
        default: return SensorKind::kVoltage;
    }
}

SensorReading ReadingOf(const ItemView& v, unsigned number) {
    SensorReading r;
    r.id = v.info.id;
    r.name = v.DisplayName();
    r.kind = KindOf(v.info.id);
    r.number = number;
    r.answered = v.Answered();
    r.raw = static_cast<int32_t>(v.raw);
    const Scale scale = ScaleOf(v.info, v.rule);
    if (r.answered && v.value) r.value = *v.value;
    if (r.kind == SensorKind::kFan) {
        // The firmware's low-speed limit, which the item puts into its minimum.
        r.min = ValueOf(scale, static_cast<uint32_t>(MinimumNumber(v.info.minimum)));
    } else {
        r.min = ValueOf(scale, static_cast<uint32_t>(v.info.rangeLow));
        r.max = ValueOf(scale, static_cast<uint32_t>(v.info.rangeHigh));
    }
    r.alarm = r.answered && ((r.min && r.value.number < r.min->number) ||
                             (r.max && r.value.number > r.max->number));
    return r;
}

const ItemView* Find(const std::vector<ItemView>& views, uint32_t id) {
    for (const ItemView& v : views) {
        if (v.info.id == id) return &v;
    }
    return nullptr;
}

std::string Text(const ItemView* v) { return v && v->Answered() && v->value ? v->value->text : "-"; }

}  // namespace

bool SensorsView::AnyAnswered() const {
    for (const SensorReading& r : readings) {
        if (r.answered) return true;
    }
    return false;
}

const char* FeaturePrefix(SensorKind kind) {
    switch (kind) {
        case SensorKind::kTemperature: return "temp";
        case SensorKind::kFan: return "fan";
        case SensorKind::kVoltage: return "in";
    }
    return "in";
}

std::optional<SensorsView> ReadSensors(const SessionOptions& options, std::string& error) {
    std::unique_ptr<ItemSession> session = ItemSession::Open(options, error);
    if (!session) return std::nullopt;
    std::vector<const ItemInfo*> wanted;
    for (const ItemInfo& info : session->Items()) {
        const ItemRole role = RuleOf(info).role;
        if (role == ItemRole::kReading || info.Group() == 0x04) wanted.push_back(&info);
    }
    const std::optional<std::vector<ItemView>> views = ReadItems(*session, wanted, error);
    if (!views || !session->Finish(error)) return std::nullopt;

    SensorsView view;
    view.chip = kChipName;
    unsigned numbers[3] = {0, 0, 0};
    for (const ItemView& v : *views) {
        if (v.rule.role != ItemRole::kReading || !v.info.name) continue;
        const SensorKind kind = KindOf(v.info.id);
        view.readings.push_back(ReadingOf(v, ++numbers[static_cast<int>(kind)]));
    }

    // The fan controller, as a driver reads it, on the board the items left behind.
    const std::filesystem::path dir =
        board::ResolveStateDirectory(options.board.empty() ? nullptr : options.board.c_str(), error);
    if (dir.empty()) return std::nullopt;
    std::unique_ptr<board::Board> b = board::Board::Open(dir, error, board::LockMode::kShared);
    if (!b) return std::nullopt;
    MonitorPorts chip(b->GetMachine().Ports());
    for (const HeaderItems& h : kHeaders) {
        const ItemView* control = Find(*views, h.control);
        if (!control) continue;
        FanHeaderView fan;
        fan.name = control->DisplayName();
        fan.control = Text(control);
        fan.mode = Text(Find(*views, h.mode));
        fan.chipAnswers = chip.Answers();
        fan.source = Sources(chip, h.bank);
        view.fans.push_back(fan);
    }
    return view;
}

}  // namespace bsp::core
