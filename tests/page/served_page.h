#pragma once
// `bsp serve` as a test meets it: the real binary on a board of the test's own, its printed URL
// read for the port and the token, and raw HTTP requests whose every header the test chooses.
#include <sys/types.h>

#include <map>
#include <string>

#include "support/board_fixture.h"

namespace bsp_test {

struct HttpAnswer {
    int status = 0;
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;
    bool Has(const std::string& name) const { return headers.count(name) != 0; }
    std::string Header(const std::string& name) const;
};

class ServedPage {
  public:
    ServedPage();
    ~ServedPage();
    ServedPage(const ServedPage&) = delete;
    ServedPage& operator=(const ServedPage&) = delete;

    int Port() const { return port_; }
    const std::string& Token() const { return token_; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string Origin() const { return "http://" + Host(); }
    std::string Cookie() const { return "bsp_token=" + token_; }
    // The board state directory, which the server makes at the first change.
    std::filesystem::path Board() const { return scratch_.Path() / "board"; }

    // Sends the request as written (CRLF line ends, the test's headers only) and reads the
    // answer up to the server closing the connection.
    HttpAnswer Send(const std::string& request) const;
    // A request from the page itself: Host, cookie, Origin and JSON as the browser sends them.
    HttpAnswer Get(const std::string& path) const;
    HttpAnswer Post(const std::string& path, const std::string& json) const;
    // A socket connected to the server, for streams and connections left idle.
    int Connect() const;

    // SIGINT; the milliseconds until the process has ended, and its exit status.
    long StopMilliseconds(int& exitStatus);

  private:
    TempDir scratch_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string token_;
};

// The board's world as `bsp board show --json` prints it.
std::string BoardSetting(const std::filesystem::path& board, const std::string& name);

}  // namespace bsp_test
