// The page server against the requests an attacker can make: each one refused, with the board
// unchanged, and the page's own requests answered. Through the real bsp serve and raw HTTP.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "served_page.h"

namespace {

using bsp_test::HttpAnswer;
using bsp_test::ServedPage;

// The change most tests try to make. The board starts with 42 for this setting, so reading 42
// afterwards means the request was refused without effect, and 99 means it went through.
constexpr const char* kHeat = R"({"settings":[{"name":"temperature.cpu","value":"99"}]})";

// Ends the header block itself, so the head must finish with the line end of its last header and
// must not contain the blank line yet.
std::string Request(const std::string& head, const std::string& body = "") {
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sends raw requests to a running page server and checks the status, the headers and the board
// behind it. Each refusal case is correct in the respects it does not test, so that the status
// names the check that stopped it: 421 for the host, 401 for the token, 403 for the origin, 415
// for the content type, 413 or 411 for the length. The server is a member, and GoogleTest builds a
// new fixture for each test, so a change made in one test is not seen by the next.
class PageSecurity : public ::testing::Test {
  protected:
    // A POST to the board with these headers (the cookie unless `withCookie` is false).
    HttpAnswer Heat(const std::string& headers, bool withCookie = true) {
        // No Origin or Content-Type is added here; a test that leaves one out of the headers sends
        // the request without it.
        return page_.Send(Request("POST /api/board/set HTTP/1.1\r\nHost: " + page_.Host() + "\r\n" +
                                      (withCookie ? "Cookie: " + page_.Cookie() + "\r\n" : "") +
                                      headers,
                                  kHeat));
    }
    // The lookup goes by the board's state directory and not by a server answer, so it shows what
    // was really stored.
    std::string Cpu() { return bsp_test::BoardSetting(page_.Board(), "temperature.cpu"); }

    ServedPage page_;
};

TEST_F(PageSecurity, AForeignHostIsRefused) {
    const std::string port = std::to_string(page_.Port());
    // All these requests carry the valid cookie, so the Host alone decides. A foreign name can
    // resolve to the loopback address and reach this server, and the Host header is then what
    // tells it apart. The list also covers a missing port, a wrong port and the right address as a
    // mere prefix.
    for (const std::string& host :
         std::vector<std::string>{"evil.example:" + port, "127.0.0.1", "127.0.0.1:1", "localhost",
                                  "127.0.0.1:" + port + ".evil.example", "[::1]:" + port}) {
        SCOPED_TRACE(host);
        const HttpAnswer a = page_.Send("GET /api/board HTTP/1.1\r\nHost: " + host +
                                        "\r\nCookie: " + page_.Cookie() + "\r\n\r\n");
        EXPECT_EQ(a.status, 421);
        // The refusal must not carry any board settings in its body.
        EXPECT_EQ(a.body.find("temperature"), std::string::npos);
    }
    // HTTP/1.1 requires a Host header, so the case without one is sent as HTTP/1.0, where the
    // request is still well formed.
    EXPECT_EQ(
        page_.Send("GET /api/board HTTP/1.0\r\nCookie: " + page_.Cookie() + "\r\n\r\n").status, 421)
        << "no Host";
    // The same request passes under both loopback names once the port is right, which ties the
    // refusals above to the Host.
    for (const std::string& host :
         std::vector<std::string>{"127.0.0.1:" + port, "localhost:" + port}) {
        EXPECT_EQ(page_
                      .Send("GET /api/board HTTP/1.1\r\nHost: " + host +
                            "\r\nCookie: " + page_.Cookie() + "\r\n\r\n")
                      .status,
                  200);
    }
}

TEST_F(PageSecurity, EveryRequestNeedsTheToken) {
    const std::string host = "Host: " + page_.Host() + "\r\n";
    std::string wrong = page_.Token();
    // Changing the last character always yields a different token of the same length, so a
    // comparison of lengths or of a prefix would not be enough to refuse it.
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    // Labels are map keys, so they must be unique, and the cases run in label order. The change
    // carries a correct Origin and content type, which leaves the missing cookie as the only
    // reason for 401. A valid token in the URL counts for the page itself, not for the API.
    const std::map<std::string, std::string> refused = {
        {"no cookie", "GET /api/board HTTP/1.1\r\n" + host + "\r\n"},
        {"a wrong token",
         "GET /api/board HTTP/1.1\r\n" + host + "Cookie: bsp_token=" + wrong + "\r\n\r\n"},
        {"a shorter token", "GET /api/board HTTP/1.1\r\n" + host +
                                "Cookie: bsp_token=" + page_.Token().substr(1) + "\r\n\r\n"},
        {"the token in the URL of the API",
         "GET /api/board?token=" + page_.Token() + " HTTP/1.1\r\n" + host + "\r\n"},
        {"the page with a wrong token", "GET /?token=" + wrong + " HTTP/1.1\r\n" + host + "\r\n"},
        {"the page's script", "GET /app.js HTTP/1.1\r\n" + host + "\r\n"},
        {"the event stream", "GET /api/events HTTP/1.1\r\n" + host + "\r\n"},
        {"a change", Request("POST /api/board/set HTTP/1.1\r\n" + host + "Origin: " +
                                 page_.Origin() + "\r\nContent-Type: application/json\r\n",
                             kHeat)},
    };
    for (const auto& [what, request] : refused) {
        SCOPED_TRACE(what);
        const HttpAnswer a = page_.Send(request);
        EXPECT_EQ(a.status, 401);
        // A refused request must not be handed a cookie, or the next request would pass.
        EXPECT_FALSE(a.Has("set-cookie"));
    }
    EXPECT_EQ(Cpu(), "42");
    // The printed URL: the token moves into a cookie scripts cannot read, and out of the address.
    const HttpAnswer first =
        page_.Send("GET /?token=" + page_.Token() + " HTTP/1.1\r\n" + host + "\r\n");
    // A 303 makes the browser fetch "/" with GET, so the address it ends up showing has no token
    // in it.
    EXPECT_EQ(first.status, 303);
    EXPECT_EQ(first.Header("location"), "/");
    EXPECT_EQ(first.Header("set-cookie"), page_.Cookie() + "; HttpOnly; SameSite=Strict; Path=/");
    const HttpAnswer html = page_.Get("/");
    EXPECT_EQ(html.status, 200);
    EXPECT_EQ(html.Header("content-type"), "text/html; charset=utf-8");
}

TEST_F(PageSecurity, AChangeFromAnotherOriginIsRefused) {
    const std::string json = "Content-Type: application/json\r\n";
    // Picks a port that differs from the server's and stays in range: the next one up, or 1 when
    // the server has 65535.
    const std::string other =
        "http://127.0.0.1:" + std::to_string(page_.Port() == 65535 ? 1 : page_.Port() + 1);
    // An origin is scheme, host and port together, so https on the same host and port is foreign
    // too. A missing Origin is refused for a change, and a cross-site fetch header is refused even
    // beside the right Origin.
    const std::map<std::string, std::string> refused = {
        {"a foreign origin", "Origin: http://evil.example\r\n" + json},
        // Same site, and so sent with the cookie: only the Origin tells it apart.
        {"a page on another port", "Origin: " + other + "\r\nSec-Fetch-Site: same-site\r\n" + json},
        {"another port without fetch metadata", "Origin: " + other + "\r\n" + json},
        {"no origin", json},
        {"an opaque origin", "Origin: null\r\n" + json},
        {"the right origin from another site",
         "Origin: " + page_.Origin() + "\r\nSec-Fetch-Site: cross-site\r\n" + json},
        {"https", "Origin: https://" + page_.Host() + "\r\n" + json},
    };
    for (const auto& [what, headers] : refused) {
        SCOPED_TRACE(what);
        // Heat sends the valid cookie, so 403 here comes from the origin checks and not from the
        // token check.
        const HttpAnswer a = Heat(headers);
        EXPECT_EQ(a.status, 403);
        EXPECT_NE(a.body.find("\"error\""), std::string::npos);
    }
    EXPECT_EQ(Cpu(), "42");
    // A read from another page of the same site gets nothing either.
    EXPECT_EQ(page_
                  .Send("GET /api/items/profile HTTP/1.1\r\nHost: " + page_.Host() +
                        "\r\nCookie: " + page_.Cookie() + "\r\nSec-Fetch-Site: same-site\r\n\r\n")
                  .status,
              403);
    // The same body and cookie with matching headers go through and set 99, so the refusals above
    // were not caused by a malformed request.
    EXPECT_EQ(
        Heat("Origin: " + page_.Origin() + "\r\nSec-Fetch-Site: same-origin\r\n" + json).status,
        200);
    EXPECT_EQ(Cpu(), "99");
}

TEST_F(PageSecurity, AFormPostIsRefused) {
    const std::string origin = "Origin: " + page_.Origin() + "\r\n";
    // An HTML form can send the first three types to another origin without a CORS preflight, so
    // requiring JSON shuts forms out. The last two begin with "application/json" and would pass a
    // plain prefix comparison.
    for (const std::string& type : std::vector<std::string>{
             "application/x-www-form-urlencoded", "multipart/form-data; boundary=x", "text/plain",
             "text/plain; charset=utf-8", "application/json-seq", "application/jsonx"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Heat(origin + "Content-Type: " + type + "\r\n").status, 415);
    }
    EXPECT_EQ(Heat(origin).status, 415) << "no content type";
    EXPECT_EQ(Cpu(), "42");
    // A JSON body must be an object the route knows.
    EXPECT_EQ(page_.Post("/api/board/set", "settings=1").status, 400);
    // An unknown key is an error even beside a valid, empty settings list; it is not silently
    // ignored.
    EXPECT_EQ(page_.Post("/api/board/set", R"({"settings":[],"extra":1})").status, 400);
    // Parameters after the media type are allowed, so the comparison has to stop at the semicolon.
    // This request succeeds and changes the board, which is why the check for 42 comes before it.
    EXPECT_EQ(Heat(origin + "Content-Type: application/json; charset=utf-8\r\n").status, 200);
}

TEST_F(PageSecurity, AnOversizedBodyIsRefusedBeforeItIsRead) {
    // Stops short of any length header, so each request below can announce its own.
    const std::string head = "POST /api/board/set HTTP/1.1\r\nHost: " + page_.Host() +
                             "\r\nCookie: " + page_.Cookie() + "\r\nOrigin: " + page_.Origin() +
                             "\r\nContent-Type: application/json\r\n";
    // The length alone refuses it: the server answers without waiting for the body.
    const HttpAnswer big = page_.Send(head + "Content-Length: 2000000\r\n\r\n{");
    EXPECT_EQ(big.status, 413);
    // This number is above the largest unsigned 64-bit value, about 1.8e19, so it cannot be stored
    // as a length. The test leaves open which refusal comes back and only rules out success.
    const HttpAnswer huge = page_.Send(head + "Content-Length: 99999999999999999999\r\n\r\n{");
    EXPECT_NE(huge.status, 200);
    // Without a length the body is not read at all.
    EXPECT_EQ(page_.Send(head + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n").status,
              411);
    // A capsule upload may be as large as a capsule, and no larger.
    const HttpAnswer capsule =
        page_.Send("POST /api/capsule HTTP/1.1\r\nHost: " + page_.Host() +
                   "\r\nCookie: " + page_.Cookie() + "\r\nOrigin: " + page_.Origin() +
                   "\r\nContent-Type: application/json\r\nContent-Length: 40000000\r\n\r\n{");
    EXPECT_EQ(capsule.status, 413);
    EXPECT_EQ(Cpu(), "42");
}

TEST_F(PageSecurity, EveryAnswerCarriesThePolicyAndNoCorsHeaders) {
    // The answers come from different paths through the server: the page, its script, an API
    // result, an unknown route, a missing cookie, a CORS preflight and a foreign origin. Headers
    // set only on the successful path would fail here.
    const std::vector<HttpAnswer> answers = {
        page_.Get("/"),
        page_.Get("/app.js"),
        page_.Get("/api/board"),
        page_.Get("/api/nosuch"),
        page_.Send("GET /api/board HTTP/1.1\r\nHost: " + page_.Host() + "\r\n\r\n"),
        page_.Send("OPTIONS /api/board/set HTTP/1.1\r\nHost: " + page_.Host() +
                   "\r\nOrigin: http://evil.example\r\n"
                   "Access-Control-Request-Method: POST\r\n\r\n"),
        Heat("Origin: http://evil.example\r\nContent-Type: application/json\r\n"),
    };
    for (const HttpAnswer& a : answers) {
        SCOPED_TRACE(a.status);
        // Stops at a request that got no HTTP status, since checks on its headers would say
        // nothing useful.
        ASSERT_NE(a.status, 0);
        const std::string csp = a.Header("content-security-policy");
        EXPECT_NE(csp.find("default-src 'none'"), std::string::npos) << csp;
        EXPECT_NE(csp.find("script-src 'self'"), std::string::npos) << csp;
        EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << csp;
        EXPECT_EQ(a.Header("x-content-type-options"), "nosniff");
        // The first address holds the token, and this policy keeps the browser from passing
        // addresses on in a Referer header.
        EXPECT_EQ(a.Header("referrer-policy"), "no-referrer");
        EXPECT_EQ(a.Header("cache-control"), "no-store");
        // rfind with position 0 can match only at the start, so this tests for the prefix. Without
        // such headers a browser does not let a page of another origin read the answer.
        for (const auto& [name, value] : a.headers)
            EXPECT_NE(name.rfind("access-control-", 0), 0u) << name;
    }
}

// Every file of the board state directory by name, with a digest of its bytes; without
// board-time, the wall-clock moment the board was last caught up to, which every reader that
// runs the board stamps (the item companion does, as bsp items get does).
std::map<std::string, size_t> StateFiles(const std::filesystem::path& dir) {
    std::map<std::string, size_t> files;
    // The iteration order is unspecified; the map sorts by name, so two snapshots compare equal
    // whatever the order. A file added or removed shows up as well as a changed one.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename() == "board-time.bin") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // std::hash promises equal results only within one run of the program, which is enough for
        // comparing two snapshots in the same test.
        files[entry.path().filename().string()] = std::hash<std::string>{}(bytes.str());
    }
    return files;
}

TEST_F(PageSecurity, GetNeverChangesTheBoard) {
    const std::vector<std::string> reads = {
        "/api/items", "/api/items/profile", "/api/sensors", "/api/fans", "/api/board",
        "/api/nvram/check", "/api/nvram/variables",
        "/api/nvram/variable?id=4599d26f-1a11-49b8-b91f-858745cff824-StdDefaults",
        "/api/flash/layout", "/api/flash/update", "/api/secureboot",
        // Routes that change state, asked for with GET.
        "/api/items/set", "/api/board/set", "/api/fans/control", "/api/capsule"};
    // bsp serve keeps the board in its state directory from the start.
    const auto before = StateFiles(page_.Board());
    // Two empty snapshots would compare equal and prove nothing, so the test stops here if the
    // directory holds no files.
    ASSERT_FALSE(before.empty());
    for (const std::string& path : reads) {
        SCOPED_TRACE(path);
        const HttpAnswer a = page_.Get(path);
        // 404 and 405 are accepted because the routes that change state need not answer GET. A 401
        // or 403 would fail, as it would mean the route had not been reached.
        EXPECT_TRUE(a.status == 200 || a.status == 404 || a.status == 405) << a.status << " " << a.body;
    }
    EXPECT_EQ(StateFiles(page_.Board()), before);
    EXPECT_EQ(Cpu(), "42");
}

TEST_F(PageSecurity, StopsAtOnceWithStreamsAndIdleConnectionsOpen) {
    const int stream = page_.Connect();
    const std::string listen = "GET /api/events HTTP/1.1\r\nHost: " + page_.Host() +
                               "\r\nCookie: " + page_.Cookie() + "\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the server into an error result; without it
    // SIGPIPE could end the whole test program.
    ASSERT_EQ(send(stream, listen.data(), listen.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(listen.size()));
    std::string received;
    char buffer[8192];
    // A blank line ends an event in the stream, so "\n\n" means one complete sample has arrived.
    // The response headers end with "\r\n\r\n", which does not contain that pair.
    while (received.find("\n\n") == std::string::npos) {
        const ssize_t n = recv(stream, buffer, sizeof buffer, 0);
        // recv returns 0 when the server closes and -1 on an error; stopping on both keeps the
        // loop from running forever.
        ASSERT_GT(n, 0) << "no sample from the event stream";
        received.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_NE(received.find("event: sample\ndata: {\"time\":"), std::string::npos) << received;
    EXPECT_NE(received.find("\"fan_headers\""), std::string::npos);
    // Connected and silent, as a browser's spare connection is.
    const int idle = page_.Connect();
    int status = -1;
    // Both sockets are still open while the stop is timed and are closed only afterwards, so the
    // server has to end the connections itself.
    const long ms = page_.StopMilliseconds(status);
    EXPECT_EQ(status, 0);
    EXPECT_LT(ms, 900) << "the keep-alive time of a silent connection would be a second";
    close(stream);
    close(idle);
}

}  // namespace
