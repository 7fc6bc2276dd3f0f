/*
 * Builds one snapshot of the board's sensors and fan headers in two passes. ReadSensors first
 * takes readings and fan items through an ItemSession and finishes it, then opens the board under
 * a shared lock and reads the fan controller's registers through MonitorPorts. The passes meet in
 * kHeaders, which ties each output to its item ids. A session or board that fails to open gives no
 * view at all, while a silent chip only leaves the register fields empty or worded as no answer.
 */
#include "tools/core/sensors/sensor_view.h"

#include <cstdio>

#include "board/profile/board.h"
#include "contracts/fan_controller.h"
#include "tools/core/items/item_view.h"
#include "tools/core/sensors/monitor_ports.h"

namespace bsp::core {
namespace {

// Each fan header, in the order of the fan controller's outputs: its control setting, the
// item that reports the mode it runs in, and its speed reading.
struct HeaderItems {
    uint32_t control, mode, speed;
};
// The row number is the output's index into fan::kOutputs, so the rows must keep that order.
constexpr HeaderItems kHeaders[contracts::fan::kOutputCount] = {
    {0x04070010, 0x04060018, 0x06040013}, {0x04070070, 0x04070078, 0x06040073},
    {0x04070060, 0x04070068, 0x06040083}, {0x04070050, 0x04070058, 0x06040093},
    {0x04070040, 0x04070048, 0x060400A3},
};

constexpr const char* kChipName = "bsp_superio-isa-0290";
constexpr const char* kNoAnswer = "no answer from the Super I/O chip";

std::string SourceName(uint8_t code) {
    namespace fan = contracts::fan;
    // Only the masked bits choose the source; an unlisted code is shown as its number, which with
    // its ending fits the 16 bytes.
    switch (code & fan::kSourceSelectMask) {
        case fan::kSourceCpu: return "CPU";
        case fan::kSourcePackage: return "CPU Package";
        case fan::kSourceBoard: return "MotherBoard";
        case fan::kSourceSoftware: return "software";  // fed through "SIO Fan Source"
        default: break;
    }
    char text[16];
    std::snprintf(text, sizeof text, "code 0x%02X", code & fan::kSourceSelectMask);
    return text;
}

// The temperatures an output follows, or why they cannot be told.
std::string Sources(MonitorPorts& chip, uint8_t bank) {
    namespace fan = contracts::fan;
    const std::optional<uint8_t> first = chip.Read(bank, fan::kSourceSelect);
    const std::optional<uint8_t> multi = chip.Read(bank, fan::kMultiSource);
    if (!first || !multi) return kNoAnswer;
    std::string words = SourceName(*first);
    // Bit 0 switches the extra sources on; while it is clear, the second and third registers are
    // not read and only the first source is named.
    if (!(*multi & 1)) return words;
    for (const uint8_t reg : {fan::kSecondSource, fan::kThirdSource}) {
        const std::optional<uint8_t> code = chip.Read(bank, reg);
        if (!code) return kNoAnswer;
        // A slot may be unused while the other is set, so each is tested by itself.
        if ((*code & fan::kSourceSelectMask) != fan::kSourceUnused) words += ", " + SourceName(*code);
    }
    return words;
}

// Rounds to nearest and undoes DutyRegister: 50 % is stored as 128, and (12800 + 127) / 255 gives
// 50 again.
unsigned Percent(uint8_t duty) { return (duty * 100u + 127) / 255; }

// What the output drives, whether it follows its curve, and the curve, from its registers.
void ReadOutput(MonitorPorts& chip, uint8_t bank, FanHeaderView& fan) {
    namespace f = contracts::fan;
    const std::optional<uint8_t> mode = chip.Read(bank, f::kControlMode);
    const std::optional<uint8_t> duty = chip.Read(bank, f::kDuty);
    // Leaves the mode text empty and the duty unset, so a reader can tell no answer from a duty of
    // 0.
    if (!mode || !duty) return;
    fan.controlMode = *mode == f::kModeAutomatic ? "automatic" : *mode == f::kModeManual ? "manual" : "mode " + std::to_string(*mode);
    fan.dutyPercent = Percent(*duty);
    for (uint8_t i = 0; i < f::kCurvePoints; ++i) {
        const std::optional<uint8_t> t = chip.Read(bank, f::kCurveTemperature + i);
        const std::optional<uint8_t> d = chip.Read(bank, f::kCurveDuty + i);
        if (!t || !d) return;
        // The register holds a signed byte, so 0xFB is -5 °C; without the cast it would show as
        // 251.
        fan.curve.push_back({static_cast<int8_t>(*t), Percent(*d)});
    }
}

SensorReading ReadingOf(const ItemView& v, unsigned number) {
    SensorReading r;
    r.id = v.info.id;
    r.name = v.DisplayName();
    r.kind = SensorKindOf(v.info.id);
    r.number = number;
    r.answered = v.Answered();
    r.raw = static_cast<int32_t>(v.raw);
    const Scale scale = ScaleOf(v.info, v.rule);
    // Otherwise the value keeps its default, which is why the alarm below also asks for
    // `answered`.
    if (r.answered && v.value) r.value = *v.value;
    if (r.kind == SensorKind::kFan) {
        // The firmware's low-speed limit, which the item puts into its minimum.
        r.min = ValueOf(scale, static_cast<uint32_t>(MinimumNumber(v.info.minimum)));
    } else if (r.kind == SensorKind::kTemperature) {
        // A temperature's range starts where a host's gauge starts, not at a limit: a board
        // cooler than that is no fault. Only its top is one.
        r.max = ValueOf(scale, static_cast<uint32_t>(v.info.rangeHigh));
    } else {
        // A voltage is held at both ends of its range, so it can raise an alarm for being too low
        // as well as too high.
        r.min = ValueOf(scale, static_cast<uint32_t>(v.info.rangeLow));
        r.max = ValueOf(scale, static_cast<uint32_t>(v.info.rangeHigh));
    }
    // Limits and value are compared in the unit ScaleOf gives them; standing exactly on a limit is
    // no alarm, and an absent limit is passed over.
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

// The dash covers three cases alike: no such item on this board, an item that did not answer, and
// an answer without a value.
std::string Text(const ItemView* v) { return v && v->Answered() && v->value ? v->value->text : "-"; }

}  // namespace

bool SensorsView::AnyAnswered() const {
    for (const SensorReading& r : readings) {
        if (r.answered) return true;
    }
    return false;
}

SensorKind SensorKindOf(uint32_t id) {
    // Bits 16 to 23 tell the kind: 0x06040013 gives 0x04, a fan. Whatever is neither 0x03 nor 0x04
    // counts as a voltage, even an item that is no sensor, so callers check for the reading role
    // first.
    switch ((id >> 16) & 0xFF) {
        case 0x03: return SensorKind::kTemperature;
        case 0x04: return SensorKind::kFan;
        default: return SensorKind::kVoltage;
    }
}

const char* FeaturePrefix(SensorKind kind) {
    switch (kind) {
        case SensorKind::kTemperature: return "temp";
        case SensorKind::kFan: return "fan";
        case SensorKind::kVoltage: return "in";
    }
    // Reached only by a value outside the enumeration; it falls back to the voltage prefix.
    return "in";
}

std::optional<SensorsView> ReadSensors(const SessionOptions& options, std::string& error) {
    std::unique_ptr<ItemSession> session = ItemSession::Open(options, error);
    if (!session) return std::nullopt;
    std::vector<const ItemInfo*> wanted;
    for (const ItemInfo& info : session->Items()) {
        const ItemRole role = RuleOf(info).role;
        // Group 0x04 is read along with the readings because the fan headers below look up their
        // control and mode items in these same views.
        if (role == ItemRole::kReading || info.Group() == 0x04) wanted.push_back(&info);
    }
    const std::optional<std::vector<ItemView>> views = ReadItems(*session, wanted, error);
    // Finish has to succeed before the board is opened again below, as the second pass reads the
    // state this session leaves.
    if (!views || !session->Finish(error)) return std::nullopt;

    SensorsView view;
    view.chip = kChipName;
    view.boardDirectory = session->BoardDirectory();
    view.createdBoard = session->CreatedBoard();
    // One counter per SensorKind, indexed by the enumerator's value, so a further kind would need
    // a further slot.
    unsigned numbers[3] = {0, 0, 0};
    for (const ItemView& v : *views) {
        // Nameless readings are dropped before they are counted and leave no gap in the numbers.
        if (v.rule.role != ItemRole::kReading || !v.info.name) continue;
        const SensorKind kind = SensorKindOf(v.info.id);
        // Counting up before use starts each kind at 1: temperature, fan, temperature become
        // temp1, fan1, temp2.
        view.readings.push_back(ReadingOf(v, ++numbers[static_cast<int>(kind)]));
    }

    // The fan controller, as a driver reads it, on the board the items left behind.
    std::unique_ptr<board::Board> b = board::Board::Open(view.boardDirectory, error, board::LockMode::kShared);
    if (!b) return std::nullopt;
    MonitorPorts chip(b->GetMachine().Ports());
    for (unsigned i = 0; i < contracts::fan::kOutputCount; ++i) {
        const HeaderItems& h = kHeaders[i];
        const uint8_t bank = contracts::fan::kOutputs[i].bank;
        const ItemView* control = Find(*views, h.control);
        // A board without this control item gets no entry for the header, so `fans` can be shorter
        // than the list of outputs.
        if (!control) continue;
        FanHeaderView fan;
        fan.name = control->DisplayName();
        fan.controlItem = h.control;
        fan.control = Text(control);
        fan.mode = Text(Find(*views, h.mode));
        fan.chipAnswers = chip.Answers();
        fan.source = Sources(chip, bank);
        ReadOutput(chip, bank, fan);
        // Joins the output's duty to its speed reading by item id; if the chip gave no duty, the
        // reading's stays unset too.
        for (SensorReading& r : view.readings) {
            if (r.id == h.speed) r.dutyPercent = fan.dutyPercent;
        }
        view.fans.push_back(fan);
    }
    return view;
}

}  // namespace bsp::core
