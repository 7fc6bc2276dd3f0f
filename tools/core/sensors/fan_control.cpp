/*
 * Changes how a fan output is driven, by two separate routes. One checks the request, opens the
 * board with an exclusive lock, writes curve, duty and mode through MonitorChip and then saves the
 * board. The other opens a writing ItemSession, resolves the temperature names to item ids and
 * sends them as one block. Both check the output's number and the shape of the request before
 * opening anything, and both return false with the reason in `error`.
 */
#include "tools/core/sensors/fan_control.h"

#include "contracts/fan_controller.h"
#include "contracts/item_types.h"
#include "tools/core/board_session.h"
#include "tools/core/items/item_catalogue.h"
#include "tools/core/items/item_view.h"
#include "tools/core/sensors/monitor_chip.h"

namespace bsp::core {
namespace {

namespace fan = contracts::fan;

constexpr uint32_t kMultiSourceSwitch = 0x040D002B;

// Scales 0-100 % to 0-255, the added 50 rounding to nearest: 50 % gives 12800 / 100 = 128 and 100
// % gives 25550 / 100 = 255. Above 100 the cast would wrap, so callers check the range first.
uint8_t DutyRegister(unsigned percent) { return static_cast<uint8_t>((percent * 255 + 50) / 100); }

}  // namespace

std::string CurveProblem(const std::vector<CurvePoint>& curve) {
    // The count is checked first because ProgramFanOutput indexes kCurvePoints points without
    // looking at the size again.
    if (curve.size() != fan::kCurvePoints)
        return "a curve has " + std::to_string(fan::kCurvePoints) + " points";
    for (size_t i = 0; i < curve.size(); ++i) {
        const CurvePoint& p = curve[i];
        const std::string which = "point " + std::to_string(i + 1) + ": ";
        if (p.celsius < -128 || p.celsius > 127) return which + "the temperature is -128 to 127 °C";
        if (p.dutyPercent > 100) return which + "the duty is 0 to 100 %";
        // Equal neighbours pass, so a flat stretch is allowed; the first point has nothing before
        // it to compare with.
        if (i > 0 && p.celsius < curve[i - 1].celsius)
            return which + "the temperature is below the point before";
        if (i > 0 && p.dutyPercent < curve[i - 1].dutyPercent)
            return which + "the duty is below the point before";
    }
    return "";
}

bool ProgramFanOutput(const std::string& boardOption, unsigned output, const FanControl& control,
                      std::string& error) {
    if (output >= fan::kOutputCount) {
        error = "there are " + std::to_string(fan::kOutputCount) + " fan outputs, 0 to " +
                std::to_string(fan::kOutputCount - 1);
        return false;
    }
    if (control.curve) {
        if (const std::string problem = CurveProblem(*control.curve); !problem.empty()) {
            error = problem;
            return false;
        }
    }
    if (control.dutyPercent && *control.dutyPercent > 100) {
        error = "the duty is 0 to 100 %";
        return false;
    }
    BoardSession session = OpenBoard(boardOption, board::LockMode::kExclusive, error);
    if (!session.board) return false;
    MonitorChip chip(session.board->GetMachine());
    // Each write is tried even after one has failed, since &= does not short-circuit; one failure
    // is enough to skip Save.
    bool answered = true;
    if (control.curve) {
        for (unsigned i = 0; i < fan::kCurvePoints; ++i) {
            // CurveProblem has already held the temperature to -128 to 127, so the narrowing to
            // int8_t keeps its value.
            const CurvePoint& p = (*control.curve)[i];
            answered &= chip.SetCurvePoint(output, i, static_cast<int8_t>(p.celsius),
                                           DutyRegister(p.dutyPercent));
        }
    }
    // The duty first: an output switched to manual drives it at once.
    if (control.dutyPercent) answered &= chip.SetDuty(output, DutyRegister(*control.dutyPercent));
    if (control.automatic) answered &= chip.SetAutomatic(output, *control.automatic);
    if (!answered) {
        error = "the Super I/O chip does not answer";
        return false;
    }
    return session.board->Save(error);
}

bool SetFanSources(const std::string& boardOption, unsigned output,
                   const std::vector<std::string>& sources, std::string& error) {
    if (output == 0 || output >= fan::kOutputCount) {
        error = "the item provider sets the sources of fan outputs 1 to " +
                std::to_string(fan::kOutputCount - 1);
        return false;
    }
    if (sources.empty() || sources.size() > 3) {
        error = "an output follows one to three temperatures";
        return false;
    }
    SessionOptions options;
    options.board = boardOption;
    options.write = true;
    std::unique_ptr<ItemSession> session = ItemSession::Open(options, error);
    if (!session) return false;
    // The block is the output's index, the ids and a closing -1: output 2 with two sources sends
    // {2, id, id, -1}.
    std::vector<int32_t> words = {static_cast<int32_t>(output)};
    for (const std::string& name : sources) {
        const ItemInfo* info = FindItem(session->Items(), name, error);
        if (!info) return false;
        // Both tests are needed: SensorKindOf looks at one byte of the id only, so an item that is
        // no reading could pass for a temperature.
        if (RuleOf(*info).role != ItemRole::kReading ||
            SensorKindOf(info->id) != SensorKind::kTemperature) {
            error = "'" + name + "' is not a temperature reading";
            return false;
        }
        words.push_back(static_cast<int32_t>(info->id));
    }
    words.push_back(-1);
    const std::optional<ItemAnswer> answer =
        session->SetBlock(kMultiSourceSwitch, words, ITEM_OP_APPLY, error);
    // No answer at all leaves the reason SetBlock gave; an answer with a bad status gets its own
    // words below.
    if (!answer) return false;
    if (!StatusOk(answer->status)) {
        error = "the multi-source switch answered " + StatusWords(answer->status);
        return false;
    }
    return session->Finish(error);
}

}  // namespace bsp::core
