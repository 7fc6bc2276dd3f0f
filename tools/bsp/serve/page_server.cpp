/*
 * Runs an HTTP server on the loopback address and puts each request through the guard before the
 * API, the event stream or the page's files see it. Bind has to succeed before Url or Run is
 * called, as it creates the server, guard, feed and API and registers the routes. The API's events
 * go into the feed and the feed's samples come from the API. Stopping ends the feed first, then
 * the server, and only then waits for board work.
 */
#include "tools/bsp/serve/page_server.h"

#include <httplib.h>

#include "tools/bsp/serve/live_feed.h"
#include "tools/bsp/serve/page_api.h"
#include "tools/bsp/serve/page_assets.h"
#include "tools/bsp/serve/request_guard.h"

namespace bsp::serve {
namespace {

constexpr auto kSamplePeriod = std::chrono::milliseconds(1000);
constexpr auto kQuietStream = std::chrono::milliseconds(15000);
// Raising this grows the thread pool too: 4 listeners give 4 + 8 = 12 threads, so 8 remain when
// every stream is open.
constexpr unsigned kMostListeners = 4;
// Each event stream holds a thread: room for every listener and for the requests beside them.
constexpr size_t kThreads = kMostListeners + 8;
constexpr time_t kTimeoutSeconds = 5;

// Every answer, refusals included: only the page's own files, never inside a frame, never
// cached, never sniffed, never a referrer.
httplib::Headers SecurityHeaders() {
    return {{"Content-Security-Policy",
             "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
             "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
            {"X-Content-Type-Options", "nosniff"},
            {"Referrer-Policy", "no-referrer"},
            {"Cache-Control", "no-store"},
            {"X-Frame-Options", "DENY"},
            {"Cross-Origin-Opener-Policy", "same-origin"},
            {"Cross-Origin-Resource-Policy", "same-origin"}};
}

void Answer(httplib::Response& res, const ApiResponse& a) {
    res.status = a.status;
    if (!a.download.empty())
        res.set_header("Content-Disposition", "attachment; filename=\"" + a.download + "\"");
    res.set_content(cli::JsonText(a.body) + "\n", "application/json; charset=utf-8");
}

GuardedRequest Guarded(const httplib::Request& req) {
    GuardedRequest g;
    g.method = req.method;
    g.path = req.path;
    if (req.has_param("token")) g.tokenInQuery = req.get_param_value("token");
    // The lambda refers to req, so the GuardedRequest must not outlive the request it was made
    // from.
    g.header = [&req](const std::string& name) -> std::optional<std::string> {
        if (!req.has_header(name)) return std::nullopt;
        return req.get_header_value(name);
    };
    if (req.has_header("Content-Length")) {
        const std::string text = req.get_header_value("Content-Length");
        char* end = nullptr;
        // strtoull alone would take a sign or leading blanks, so "+5" is caught by the digits-only
        // test and the length stays unset, which the guard refuses for a POST. A number too large
        // for 64 bits becomes the largest value and so exceeds the body limit.
        const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
        if (!text.empty() && end && *end == '\0' &&
            text.find_first_not_of("0123456789") == std::string::npos)
            g.contentLength = n;
    } else if (req.method == "GET" || req.method == "HEAD") {
        g.contentLength = 0;
    }
    return g;
}

ApiRequest ApiRequestOf(const httplib::Request& req) {
    ApiRequest a{req.method, req.path, {}, req.body};
    // emplace leaves an existing key alone, so a repeated parameter keeps the first value met.
    for (const auto& [key, value] : req.params) a.query.emplace(key, value);
    return a;
}

}  // namespace

PageServer::PageServer(ServeOptions options) : options_(std::move(options)) {}

PageServer::~PageServer() {
    Stop();
    // The update reports its events to feed_, so it has to end before the feed is destroyed.
    if (api_) api_->Finish();
    // The connections' threads first: an event stream holds a listener of the feed.
    http_.reset();
    feed_.reset();
}

bool PageServer::Bind(std::string& error) {
    const std::string token = NewToken(error);
    if (token.empty()) return false;
    http_ = std::make_unique<httplib::Server>();
    http_->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    port_ = options_.port == 0
                ? http_->bind_to_any_port("127.0.0.1")
                : (http_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
    // Both ways of binding report failure as a port that is not positive, so one test covers them.
    if (port_ <= 0) {
        error = options_.port == 0
                    ? "cannot listen on 127.0.0.1"
                    : "cannot listen on 127.0.0.1:" + std::to_string(options_.port) + " (in use?)";
        return false;
    }
    // The guard compares the Host header with the real port, which for option 0 is known only
    // after binding.
    guard_ = std::make_unique<RequestGuard>(token, port_);
    // The feed and the API call each other, so both callbacks look the pointer up through this
    // when they run. That lets the feed be built while api_ is still null: it samples only while a
    // page listens.
    feed_ = std::make_unique<LiveFeed>([this] { return api_->Sample(); }, kSamplePeriod,
                                       kMostListeners);
    api_ = std::make_unique<PageApi>(options_.board,
                                     [this](const std::string& event, const cli::Json& record) {
                                         feed_->Publish(event, record);
                                     });
    Route();
    return true;
}

int PageServer::Port() const { return port_; }

std::string PageServer::Url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + guard_->Token();
}

void PageServer::Route() {
    httplib::Server& s = *http_;
    s.set_keep_alive_max_count(1);
    s.set_keep_alive_timeout(1);
    s.set_read_timeout(kTimeoutSeconds, 0);
    s.set_write_timeout(kTimeoutSeconds, 0);
    // httplib has one limit for the whole server, so it gets the capsule route's. The limit of
    // each route is kept by the guard on the declared length and by the API handler on the bytes
    // read.
    s.set_payload_max_length(RequestGuard::BodyLimit("/api/capsule"));
    s.set_default_headers(SecurityHeaders());
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const Verdict v = guard_->Judge(Guarded(req));
        if (v.kind == Verdict::Kind::kAllow) return httplib::Server::HandlerResponse::Unhandled;
        if (v.kind == Verdict::Kind::kExchangeToken) {
            // A browser follows the 303 with a GET of "/" that carries the new cookie, which Judge
            // then accepts in place of the token in the URL.
            res.status = 303;
            res.set_header("Set-Cookie", guard_->SessionCookie());
            res.set_header("Location", "/");
        } else {
            Answer(res, ApiError(v.status, v.reason));
        }
        return httplib::Server::HandlerResponse::Handled;
    });
    // Must be registered before the /api/ pattern below: httplib takes the first match, and the
    // API's table has no row for this path.
    s.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
        // Shared because httplib keeps the provider in a std::function, which needs a copyable
        // lambda. The listener is released with its last copy.
        std::shared_ptr<LiveFeed::Listener> listener = feed_->Listen();
        if (!listener)
            return Answer(res, ApiError(503, "as many pages as the server takes are listening"));
        res.set_chunked_content_provider(
            "text/event-stream", [listener](size_t, httplib::DataSink& sink) {
                const std::optional<std::string> text = listener->Next(kQuietStream);
                // False ends the stream, either because the feed has stopped or because the write
                // to the client failed.
                return text && sink.write(text->data(), text->size());
            });
    });
    const auto api = [this](const httplib::Request& req, httplib::Response& res) {
        // A body sent without its length is only counted once read.
        if (req.body.size() > RequestGuard::BodyLimit(req.path))
            return Answer(res, ApiError(413, "the body is too large"));
        Answer(res, api_->Handle(ApiRequestOf(req)));
    };
    s.Get(R"(/api/.*)", api);
    s.Post(R"(/api/.*)", api);
    const auto notAllowed = [](const httplib::Request& req, httplib::Response& res) {
        Answer(res, ApiError(405, req.method + " is not an action of this server"));
    };
    s.Put(R"(.*)", notAllowed);
    s.Delete(R"(.*)", notAllowed);
    s.Patch(R"(.*)", notAllowed);
    s.Options(R"(.*)", notAllowed);
    // Matches a single path segment, such as "/app.js" but not "/a/b", so API routes never land
    // here.
    s.Get(R"(/[^/]*)", [](const httplib::Request& req, httplib::Response& res) {
        const PageAsset* asset = FindPageAsset(req.path);
        if (!asset) return Answer(res, ApiError(404, "the page has no " + req.path));
        res.set_content(reinterpret_cast<const char*>(asset->bytes), asset->size,
                        asset->contentType);
    });
}

void PageServer::Run() {
    http_->listen_after_bind();
    if (api_) api_->Finish();
}

void PageServer::Drain() {
    Stop();
    if (api_) api_->Drain();
}

void PageServer::Stop() {
    // The feed stops first to wake streams blocked in Next, which could otherwise hold their
    // threads for up to kQuietStream. The null tests let the destructor call this when Bind failed
    // or never ran.
    if (feed_) feed_->Stop();
    if (http_) http_->stop();
}

}  // namespace bsp::serve
