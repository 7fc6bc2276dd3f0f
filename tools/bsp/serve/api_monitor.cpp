// The routes of what the board senses and drives: bsp sensors, bsp fans and the fan outputs,
// bsp board show and set, and the live view's record.
#include "contracts/fan_controller.h"
#include "tools/bsp/documents/board_document.h"
#include "tools/bsp/documents/sensors_document.h"
#include "tools/bsp/serve/api_routes.h"
#include "tools/bsp/serve/json_fields.h"
#include "tools/core/board_session.h"
#include "tools/core/board_world.h"
#include "tools/core/sensors/fan_control.h"
#include "tools/core/sensors/sensor_view.h"

namespace bsp::serve {
namespace {

constexpr int64_t kLastOutput = contracts::fan::kOutputCount - 1;

// Takes no lock: Sensors and LiveSample already hold s.work when they call it.
std::optional<core::SensorsView> Read(ApiState& s, std::string& error) {
    core::SessionOptions o;
    o.board = s.board;
    return core::ReadSensors(o, error);
}

// Must be called without s.work held, because a std::mutex cannot be locked twice by one thread.
ApiResponse Sensors(ApiState& s, bool curves) {
    std::lock_guard<std::mutex> hold(s.work);
    std::string error;
    const std::optional<core::SensorsView> v = Read(s, error);
    if (!v) return ApiError(500, error);
    return {200, SensorsDocument(*v, curves), ""};
}

// The "curve" field, when given; a point that cannot be read leaves its problem in `problem`.
std::optional<std::vector<core::CurvePoint>> Curve(JsonFields& f, std::string& problem) {
    // Nothing comes back both for an absent curve and for one of the wrong shape; the second
    // leaves its problem in f, where the caller's Ok() finds it.
    std::optional<std::vector<JsonFields>> points =
        f.Objects("curve", contracts::fan::kCurvePoints, false);
    if (!points) return std::nullopt;
    std::vector<core::CurvePoint> curve;
    for (JsonFields& p : *points) {
        const std::optional<int64_t> celsius = p.Integer("celsius", -128, 127);
        const std::optional<int64_t> duty = p.Integer("duty_percent", 0, 100);
        // Each point has its own JsonFields, so f.Ok() cannot see its problem and it has to travel
        // out through the problem parameter.
        if (!p.Ok()) {
            problem = "curve: " + p.Problem();
            return std::nullopt;
        }
        // Both fields are required, so a point that passed Ok() has both values and can be
        // dereferenced.
        curve.push_back({static_cast<int>(*celsius), static_cast<unsigned>(*duty)});
    }
    return curve;
}

}  // namespace

ApiResponse ShowSensors(ApiState& s, const ApiRequest&) { return Sensors(s, false); }

ApiResponse ShowFans(ApiState& s, const ApiRequest&) { return Sensors(s, true); }

ApiResponse ControlFan(ApiState& s, const ApiRequest& r) {
    std::string error;
    std::optional<JsonFields> f = JsonFields::Parse(r.body, error);
    if (!f) return ApiError(400, error);
    const std::optional<int64_t> output = f->Integer("fan", 0, kLastOutput);
    core::FanControl control;
    std::string pointProblem;
    control.curve = Curve(*f, pointProblem);
    const std::optional<std::string> follows = f->String("follows", false);
    // The condition tests whether the field was given, not its value, so a duty of 0 is kept as a
    // request.
    if (const std::optional<int64_t> duty = f->Integer("duty_percent", 0, 100, false))
        control.dutyPercent = *duty;
    if (!f->Ok()) return ApiError(400, f->Problem());
    if (!pointProblem.empty()) return ApiError(400, pointProblem);
    // Any other word has to be refused here, because the comparison below would take it for
    // manual.
    if (follows && *follows != "automatic" && *follows != "manual")
        return ApiError(400, "'follows' is automatic or manual, not '" + *follows + "'");
    if (follows) control.automatic = *follows == "automatic";
    if (!control.curve && !control.automatic && !control.dutyPercent)
        return ApiError(400, "give a curve, what the output follows or a duty");
    {
        // The enclosing block ends the lock before Sensors locks s.work again.
        std::lock_guard<std::mutex> hold(s.work);
        if (!core::ProgramFanOutput(s.board, static_cast<unsigned>(*output), control, error))
            return ApiError(422, error);
    }
    return Sensors(s, true);
}

ApiResponse SetFanSources(ApiState& s, const ApiRequest& r) {
    std::string error;
    std::optional<JsonFields> f = JsonFields::Parse(r.body, error);
    if (!f) return ApiError(400, error);
    const std::optional<int64_t> output = f->Integer("fan", 0, kLastOutput);
    // The field must be present, but an empty list passes this check and goes on to
    // core::SetFanSources; four entries are refused.
    const std::optional<std::vector<std::string>> sources = f->Strings("sources", 3);
    if (!f->Ok()) return ApiError(400, f->Problem());
    {
        std::lock_guard<std::mutex> hold(s.work);
        if (!core::SetFanSources(s.board, static_cast<unsigned>(*output), *sources, error))
            return ApiError(422, error);
    }
    // The answer is read back from the board after the change, not echoed from the request.
    return Sensors(s, true);
}

ApiResponse ShowBoard(ApiState& s, const ApiRequest&) {
    std::lock_guard<std::mutex> hold(s.work);
    std::string error;
    // A shared lock is asked for since this route only reads; SetBoard asks for the exclusive one.
    core::BoardSession session = core::OpenBoard(s.board, board::LockMode::kShared, error);
    if (!session.board) return ApiError(500, error);
    return {200, WorldDocument(core::ReadWorld(*session.board)), ""};
}

ApiResponse SetBoard(ApiState& s, const ApiRequest& r) {
    std::string error;
    std::optional<JsonFields> f = JsonFields::Parse(r.body, error);
    if (!f) return ApiError(400, error);
    std::optional<std::vector<JsonFields>> settings = f->Objects("settings", 64);
    if (!f->Ok()) return ApiError(400, f->Problem());
    std::vector<core::WorldChange> changes;
    for (JsonFields& setting : *settings) {
        const std::optional<std::string> name = setting.String("name");
        // Text takes a string or a whole number, so 42 and "42" both become the value "42".
        const std::optional<std::string> value = setting.Text("value");
        if (!setting.Ok()) return ApiError(400, setting.Problem());
        changes.push_back({*name, *value});
    }
    if (changes.empty()) return ApiError(400, "'settings' names no setting");
    std::lock_guard<std::mutex> hold(s.work);
    core::BoardSession session = core::OpenBoard(s.board, board::LockMode::kExclusive, error);
    if (!session.board) return ApiError(500, error);
    std::string unknown;
    // A name left in unknown makes the failure a 400; with unknown empty it is a 422. Either way
    // the function returns before Save is called.
    if (!core::ApplyWorld(*session.board, changes, error, unknown))
        return ApiError(unknown.empty() ? 422 : 400, error);
    if (!session.board->Save(error)) return ApiError(500, error);
    // The world is read again under the same lock, so the answer shows the state after the
    // changes.
    return {200, WorldChangeDocument(changes, core::ReadWorld(*session.board)), ""};
}

cli::Json LiveSample(ApiState& s) {
    // One lock covers both reads, so no other holder of s.work can change the board between the
    // sensors and the world.
    std::lock_guard<std::mutex> hold(s.work);
    std::string error;
    const std::optional<core::SensorsView> v = Read(s, error);
    // A failure is returned as a record with a single error member, as there is no status to set
    // here.
    if (!v) return {{"error", error}};
    core::BoardSession session = core::OpenBoard(s.board, board::LockMode::kShared, error);
    if (!session.board) return {{"error", error}};
    return {{"sensors", SensorsDocument(*v, false)},
            {"fans", SensorsDocument(*v, true)},
            {"board", WorldDocument(core::ReadWorld(*session.board))}};
}

}  // namespace bsp::serve
