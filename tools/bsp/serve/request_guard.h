#pragma once
// The page server's rules for every request, before anything else reads it. The page can
// reflash the firmware, so a request is answered only when it comes from the page itself:
// - the Host header names this server exactly (127.0.0.1:PORT or localhost:PORT), so a name
//   that a foreign DNS server rebinds to 127.0.0.1 gets nothing;
// - it carries the session token, as the cookie the page's first load set (or, for that first
//   load of "/" only, in the URL the server printed); 128 random bits, compared in constant
//   time;
// - a request that changes state (every method but GET and HEAD) has an Origin that is exactly
//   this server's, and Sec-Fetch-Site "same-origin" when the browser sends one: a page on
//   another port of 127.0.0.1 is same-site, so its requests carry the cookie, and only the
//   Origin tells them apart; a request without an Origin is refused;
// - its body, if any, is JSON (application/json), no larger than the route allows: a form
//   (urlencoded, multipart or text/plain) is what another site can send without asking.
// A refused request gets a status and a reason, and nothing else happens.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace bsp::serve {

struct GuardedRequest {
    std::string method, path;
    std::string tokenInQuery;  // the "token" parameter, for the first load of "/"
    // A header's value, or nothing when the request has none.
    std::function<std::optional<std::string>(const std::string&)> header;
    std::optional<uint64_t> contentLength;
};

struct Verdict {
    enum class Kind { kAllow, kExchangeToken, kRefuse } kind = Kind::kRefuse;
    int status = 403;
    std::string reason;
};

class RequestGuard {
  public:
    RequestGuard(std::string token, int port);

    const std::string& Token() const { return token_; }
    int Port() const { return port_; }
    // "bsp_token=...; HttpOnly; SameSite=Strict; Path=/"
    std::string SessionCookie() const;
    // kExchangeToken: the first load, with the token in the URL: set the cookie and send the
    // browser to "/" so the token leaves the address bar.
    Verdict Judge(const GuardedRequest& request) const;

    // The largest body a route takes: a capsule upload holds a capsule, base64 in JSON.
    static uint64_t BodyLimit(const std::string& path);
    static constexpr const char* kCookieName = "bsp_token";

  private:
    bool HostIsOurs(const std::string& host) const;
    bool CookieHoldsToken(const std::string& cookies) const;
    bool SameToken(const std::string& given) const;

    std::string token_;
    int port_;
};

// 128 random bits from the kernel, as 32 hex digits; empty with `error` when none are given.
std::string NewToken(std::string& error);

}  // namespace bsp::serve
