// The request guard's rules, case by case, without a server: what each request is answered.
#include "tools/bsp/serve/request_guard.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using bsp::serve::GuardedRequest;
using bsp::serve::RequestGuard;
using bsp::serve::Verdict;

const std::string kToken = "00112233445566778899aabbccddeeff";
constexpr int kPort = 8123;

struct Case {
    const char* what;
    std::string method, path;
    std::map<std::string, std::string> headers;
    int status;  // 200 allowed, 303 the token exchanged
    std::string query = "";
};

TEST(RequestGuard, AnswersEachRequestByItsHeaders) {
    const std::string host = "127.0.0.1:8123", origin = "http://127.0.0.1:8123";
    const std::string cookie = "bsp_token=" + kToken;
    const std::map<std::string, std::string> page = {{"Host", host}, {"Cookie", cookie}};
    auto with = [&](std::map<std::string, std::string> h, std::map<std::string, std::string> more) {
        for (auto& [k, v] : more) h[k] = v;
        return h;
    };
    const auto post = with(
        page, {{"Origin", origin}, {"Content-Type", "application/json"}, {"Content-Length", "2"}});
    const Case cases[] = {
        {"the page's read", "GET", "/api/items", page, 200},
        {"a HEAD is a read", "HEAD", "/api/items", page, 200},
        {"localhost", "GET", "/", with(page, {{"Host", "localhost:8123"}}), 200},
        {"another port in Host", "GET", "/", with(page, {{"Host", "localhost:8124"}}), 421},
        {"Host with a trailing dot", "GET", "/", with(page, {{"Host", "localhost.:8123"}}), 421},
        {"the cookie among others", "GET", "/",
         with(page, {{"Cookie", "a=b; " + cookie + "; c=d"}}), 200},
        {"a cookie whose name ends like it", "GET", "/", with(page, {{"Cookie", "x" + cookie}}),
         401},
        {"the token with a suffix", "GET", "/",
         with(page, {{"Cookie", cookie + kToken.substr(0, 2)}}), 401},
        {"the token in the URL of the page", "GET", "/", {{"Host", host}}, 303, kToken},
        {"the token in the URL of a POST", "POST", "/", with(post, {{"Cookie", ""}}), 401, kToken},
        {"typed into the address bar", "GET", "/", with(page, {{"Sec-Fetch-Site", "none"}}), 200},
        {"an API read typed into the address bar", "GET", "/api/items",
         with(page, {{"Sec-Fetch-Site", "none"}}), 403},
        {"the page's change", "POST", "/api/board/set",
         with(post, {{"Sec-Fetch-Site", "same-origin"}}), 200},
        {"JSON with its charset", "POST", "/api/board/set",
         with(post, {{"Content-Type", "Application/JSON; charset=UTF-8"}}), 200},
        {"JSON with another parameter", "POST", "/api/board/set",
         with(post, {{"Content-Type", "application/json; q=1"}}), 415},
        {"a change from localhost's page", "POST", "/api/board/set",
         with(post, {{"Host", "localhost:8123"}, {"Origin", "http://localhost:8123"}}), 200},
        {"the other name's origin", "POST", "/api/board/set",
         with(post, {{"Origin", "http://localhost:8123"}}), 403},
        {"a PUT needs an origin as well", "PUT", "/api/board/set", page, 403},
        {"a body past the limit", "POST", "/api/board/set",
         with(post, {{"Content-Length", "1048577"}}), 413},
        {"a capsule within its limit", "POST", "/api/capsule",
         with(post, {{"Content-Length", "22379180"}}), 200},
        {"a capsule past its limit", "POST", "/api/capsule",
         with(post, {{"Content-Length", "22379181"}}), 413},
    };
    const RequestGuard guard(kToken, kPort);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuardedRequest r;
        r.method = c.method;
        r.path = c.path;
        r.tokenInQuery = c.query;
        r.header = [&c](const std::string& name) -> std::optional<std::string> {
            const auto it = c.headers.find(name);
            if (it == c.headers.end() || it->second.empty()) return std::nullopt;
            return it->second;
        };
        if (const auto it = c.headers.find("Content-Length"); it != c.headers.end())
            r.contentLength = std::stoull(it->second);
        const Verdict v = guard.Judge(r);
        const int status = v.kind == Verdict::Kind::kAllow ? 200 : v.status;
        EXPECT_EQ(status, c.status) << v.reason;
    }
}

TEST(RequestGuard, TokensAreFreshAndLongEnough) {
    std::string error;
    const std::string a = bsp::serve::NewToken(error), b = bsp::serve::NewToken(error);
    EXPECT_EQ(a.size(), 32u) << error;
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

}  // namespace
