/*
 * Decides from a request's method, path and headers whether it may go on to the routes, and makes
 * the random token that the decision rests on. Judge tests the host, the origin, the token and the
 * body's type and size in that order and returns at the first failure, so later tests can build on
 * earlier ones. The token and port are set once and only read afterwards, so Judge needs no lock
 * between threads.
 */
#include "tools/bsp/serve/request_guard.h"

#include <sys/random.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "board/firmware/capsule.h"

namespace bsp::serve {
namespace {

constexpr uint64_t kBodyLimit = 1 << 20;
constexpr const char* kCapsulePath = "/api/capsule";

// Unknown methods count as changing state, so they meet the stricter tests.
bool ChangesState(const std::string& method) { return method != "GET" && method != "HEAD"; }

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "application/json", with nothing after it but a charset parameter.
bool IsJsonType(const std::string& contentType) {
    std::string type = Lower(contentType);
    const size_t semicolon = type.find(';');
    std::string parameters = semicolon == std::string::npos ? "" : type.substr(semicolon + 1);
    // Only the first semicolon splits: "application/json; charset=UTF-8" passes, while a second
    // parameter stays in the remainder and fails the comparison. Without a semicolon, substr up to
    // npos keeps the whole text.
    type = type.substr(0, semicolon);
    while (!type.empty() && type.back() == ' ') type.pop_back();
    while (!parameters.empty() && parameters.front() == ' ') parameters.erase(0, 1);
    return type == "application/json" && (parameters.empty() || parameters == "charset=utf-8");
}

Verdict Refuse(int status, std::string reason) {
    return {Verdict::Kind::kRefuse, status, std::move(reason)};
}

}  // namespace

RequestGuard::RequestGuard(std::string token, int port) : token_(std::move(token)), port_(port) {}

std::string RequestGuard::SessionCookie() const {
    return std::string(kCookieName) + "=" + token_ + "; HttpOnly; SameSite=Strict; Path=/";
}

uint64_t RequestGuard::BodyLimit(const std::string& path) {
    if (path != kCapsulePath) return kBodyLimit;
    // Base64 writes 4 characters for every 3 bytes begun, so the division must round up before
    // multiplying: 4 bytes give (4 + 2) / 3 * 4 = 8.
    const uint64_t base64 = (uint64_t{board::capsule::kCapsuleSize} + 2) / 3 * 4;
    return base64 + 4096;  // the name and the JSON around it
}

bool RequestGuard::HostIsOurs(const std::string& host) const {
    const std::string port = ":" + std::to_string(port_);
    return host == "127.0.0.1" + port || host == "localhost" + port;
}

bool RequestGuard::SameToken(const std::string& given) const {
    if (given.size() != token_.size()) return false;
    unsigned char differ = 0;
    // Collects the differences of all bytes instead of stopping at the first, so the time taken
    // does not tell how much of a guess was right.
    for (size_t i = 0; i < given.size(); ++i)
        differ |= static_cast<unsigned char>(given[i] ^ token_[i]);
    return differ == 0;
}

bool RequestGuard::CookieHoldsToken(const std::string& cookies) const {
    const std::string name = std::string(kCookieName) + "=";
    size_t at = 0;
    while (at < cookies.size()) {
        while (at < cookies.size() && (cookies[at] == ' ' || cookies[at] == ';')) ++at;
        // With "a=1; bsp_token=T" the first pair ends at 3, the separators move `at` to 5, and the
        // second pair runs to the end of the text. A cookie of the right name with a wrong value
        // does not end the search.
        const size_t end = std::min(cookies.find(';', at), cookies.size());
        const std::string pair = cookies.substr(at, end - at);
        if (pair.compare(0, name.size(), name) == 0 && SameToken(pair.substr(name.size())))
            return true;
        at = end;
    }
    return false;
}

Verdict RequestGuard::Judge(const GuardedRequest& r) const {
    const std::optional<std::string> host = r.header("Host");
    if (!host || !HostIsOurs(*host))
        return Refuse(421, "this server answers only to 127.0.0.1:" + std::to_string(port_) +
                               " and localhost:" + std::to_string(port_));
    const std::optional<std::string> fetchSite = r.header("Sec-Fetch-Site");
    if (ChangesState(r.method)) {
        const std::optional<std::string> origin = r.header("Origin");
        if (!origin) return Refuse(403, "a request that changes the board needs an Origin");
        // Relies on the Host test above. The two must also agree with each other: a page opened as
        // localhost cannot post to 127.0.0.1.
        if (*origin != "http://" + *host) return Refuse(403, "a request from another origin");
        if (fetchSite && *fetchSite != "same-origin")
            return Refuse(403, "a request from another site");
    } else if (fetchSite && *fetchSite != "same-origin" &&
               !(r.path == "/" && *fetchSite == "none")) {
        // Only the page reads its API; "/" may also be typed into the address bar.
        return Refuse(403, "a request from another origin");
    }
    const std::optional<std::string> cookies = r.header("Cookie");
    const bool hasToken = cookies && CookieHoldsToken(*cookies);
    if (!hasToken) {
        // Only a GET of "/" may trade the URL's token for the cookie; on any other path the
        // parameter is ignored and the answer is 401.
        if (r.method == "GET" && r.path == "/" && !r.tokenInQuery.empty() &&
            SameToken(r.tokenInQuery))
            return {Verdict::Kind::kExchangeToken, 303, ""};
        return Refuse(401, "no session token: open the URL that bsp serve printed");
    }
    if (ChangesState(r.method)) {
        const std::optional<std::string> type = r.header("Content-Type");
        if (!type || !IsJsonType(*type))
            return Refuse(415, "the body must be JSON (application/json)");
        // A malformed length was left unset and is refused here too; a length of 0 passes.
        if (!r.contentLength) return Refuse(411, "the body needs a Content-Length");
        if (*r.contentLength > BodyLimit(r.path))
            return Refuse(
                413, "the body is larger than " + std::to_string(BodyLimit(r.path)) + " bytes");
    }
    return {Verdict::Kind::kAllow, 200, ""};
}

std::string NewToken(std::string& error) {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from `got` until all 16 are there.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "the kernel gave no random bytes for the session token";
            return "";
        }
        got += static_cast<size_t>(n);
    }
    std::string token;
    char hex[3];
    for (const unsigned char b : bytes) {
        // The zero padding keeps two digits per byte (10 gives "0a"), so the token always has 32
        // characters.
        std::snprintf(hex, sizeof hex, "%02x", b);
        token += hex;
    }
    return token;
}

}  // namespace bsp::serve
