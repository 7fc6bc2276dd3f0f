/*
 * Answers an API request by searching a fixed table for its path and method, then calling that
 * row's handler with the one ApiState they share. A live sample is taken from the same state
 * without going through the table. For shutting down, Finish waits for the update job, and Drain
 * then takes the lock on board work as well.
 */
#include "tools/bsp/serve/page_api.h"

#include "tools/bsp/serve/api_routes.h"
#include "tools/bsp/serve/update_job.h"

namespace bsp::serve {
namespace {

struct Route {
    const char* method;
    const char* path;
    Handler handler;
};

constexpr Route kRoutes[] = {
    {"GET", "/api/items", ListItems},
    {"POST", "/api/items/set", SetItems},
    {"GET", "/api/items/profile", SaveProfile},
    {"POST", "/api/items/profile", LoadProfile},
    {"GET", "/api/sensors", ShowSensors},
    {"GET", "/api/fans", ShowFans},
    {"POST", "/api/fans/control", ControlFan},
    {"POST", "/api/fans/source", SetFanSources},
    {"GET", "/api/board", ShowBoard},
    {"POST", "/api/board/set", SetBoard},
    {"GET", "/api/nvram/check", CheckNvram},
    {"GET", "/api/nvram/variables", ListNvram},
    {"GET", "/api/nvram/variable", ShowNvramVariable},
    {"GET", "/api/flash/layout", ShowFlashLayout},
    {"POST", "/api/capsule", ChooseCapsule},
    {"POST", "/api/flash/check", CheckCapsule},
    {"POST", "/api/flash/update", StartUpdate},
    {"GET", "/api/flash/update", ShowUpdate},
    {"GET", "/api/secureboot", ShowSecureBoot},
};

}  // namespace

ApiResponse ApiError(int status, const std::string& why, cli::Json details) {
    cli::Json body = {{"error", why}};
    body.update(details);
    return {status, body, ""};
}

ApiState::ApiState(std::string b, EventSink e)
    : board(std::move(b)), events(std::move(e)), update(std::make_unique<UpdateJob>()) {}

// Defined here, where UpdateJob is a complete type, because the unique_ptr must be able to delete
// it.
ApiState::~ApiState() = default;

PageApi::PageApi(std::string board, EventSink events)
    : state_(std::move(board), std::move(events)) {}

ApiResponse PageApi::Handle(const ApiRequest& request) {
    bool pathKnown = false;
    for (const Route& r : kRoutes) {
        if (request.path != r.path) continue;
        pathKnown = true;
        // A HEAD is a GET without the body, which the HTTP layer drops.
        const std::string method = request.method == "HEAD" ? "GET" : request.method;
        // A path may have a row per method, so a mismatch goes on searching: POST
        // /api/items/profile passes the GET row and takes the next.
        if (method == r.method) return r.handler(state_, request);
    }
    if (pathKnown) return ApiError(405, request.method + " is not an action of " + request.path);
    return ApiError(404, "no such part of the API: " + request.path);
}

cli::Json PageApi::Sample() { return LiveSample(state_); }

void PageApi::Finish() { state_.update->Wait(); }

// The wait comes before the lock, since a job that still needed the lock could never end. Call it
// once: the mutex is not recursive.
void PageApi::Drain() {
    Finish();
    state_.work.lock();  // held for good: the process is ending
}

}  // namespace bsp::serve
