#pragma once
// bsp serve: the page and its API over HTTP on 127.0.0.1 only, behind the request guard
// (request_guard.h), with the live view as server-sent events (/api/events). Requests have a
// size limit (a capsule upload excepted, up to a capsule's size) and read and write timeouts;
// connections are not kept alive, so that stopping never waits on an idle one, and Stop()
// ends the event streams at once.
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace bsp::serve {

class LiveFeed;
class PageApi;
class RequestGuard;

struct ServeOptions {
    std::string board;  // --board, empty for the default
    int port = 0;       // 0: a free port
};

class PageServer {
  public:
    explicit PageServer(ServeOptions options);
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // Listens on 127.0.0.1; false with why (the port is taken, no random bytes for the token).
    bool Bind(std::string& error);
    int Port() const;
    // The URL to open: the page with its token.
    std::string Url() const;
    // Serves until Stop(); then waits for an update that is running, so nothing is lost.
    void Run();
    void Stop();  // from any thread
    // Stop, then waits for the board work under way and lets none start: the process may end
    // at once then, without waiting for connections that never sent a request (they would
    // hold Run() for up to a second).
    void Drain();

  private:
    void Route();

    ServeOptions options_;
    std::unique_ptr<httplib::Server> http_;
    std::unique_ptr<PageApi> api_;
    std::unique_ptr<LiveFeed> feed_;
    std::unique_ptr<RequestGuard> guard_;
    int port_ = 0;
};

}  // namespace bsp::serve
