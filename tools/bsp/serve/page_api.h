#pragma once
// The page's JSON API: each route answers the document the matching command prints with
// --json (tools/bsp/documents), made by the same core calls; a change is refused with the
// command's reason. One piece of board work runs at a time, as one command does, and every
// request opens the board from its state directory and leaves it saved, so commands run from
// a terminal meanwhile see what the page did and the page sees what they did.
//
//   GET  /api/items                 bsp items list            POST /api/items/set
//   GET  /api/items/profile         bsp items save            POST /api/items/profile (load)
//   GET  /api/sensors, /api/fans    bsp sensors, bsp fans     POST /api/fans/control,
//   /api/fans/source GET  /api/board                 bsp board show            POST /api/board/set
//   GET  /api/nvram/check           bsp nvram check           (of the board's flash)
//   GET  /api/nvram/variables       bsp nvram list            GET /api/nvram/variable?id=GUID-Name
//   GET  /api/flash/layout          bsp flash layout          POST /api/capsule (the chosen
//   capsule) POST /api/flash/check           bsp flash check           POST /api/flash/update
//   (events: update) GET  /api/flash/update          the last update's events and result GET
//   /api/secureboot            bsp secureboot status
// Errors: {"error": why} with a 4xx status (5xx when the board or a tool failed).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/bsp/cli/json.h"

namespace bsp::serve {

struct ApiRequest {
    std::string method, path;
    std::map<std::string, std::string> query;
    std::string body;
};

struct ApiResponse {
    int status = 200;
    cli::Json body;
    std::string download;  // a file name: the body is a file to save
};

ApiResponse ApiError(int status, const std::string& why, cli::Json details = cli::Json::object());

// Where the API's events go (the update's progress): an event name and its record.
using EventSink = std::function<void(const std::string& event, const cli::Json& record)>;

class UpdateJob;

// What the routes share: the board, the lock on board work, the chosen capsule, the update.
struct ApiState {
    ApiState(std::string board, EventSink events);
    ~ApiState();
    std::string board;  // --board, empty for the default
    EventSink events;
    std::mutex work;
    std::vector<uint8_t> capsule;  // as uploaded; the plug-in is given a copy each time
    std::string capsuleName;
    std::unique_ptr<UpdateJob> update;
};

class PageApi {
  public:
    PageApi(std::string board, EventSink events);
    ApiResponse Handle(const ApiRequest& request);
    // One record of the live view: {"sensors": bsp sensors, "fans": bsp fans, "board": bsp
    // board show}, or {"error": why}.
    cli::Json Sample();
    // Waits for an update that is running to finish, so that shutting down loses nothing.
    void Finish();
    // Finish, then waits for the board work under way and keeps any more from starting: the
    // process may end then without losing a change.
    void Drain();

  private:
    ApiState state_;
};

}  // namespace bsp::serve
