// The items routes: bsp items list, set, save and load.
#include "tools/bsp/documents/items_document.h"
#include "tools/bsp/serve/api_routes.h"
#include "tools/bsp/serve/json_fields.h"
#include "tools/core/items/item_profile.h"
#include "tools/core/items/item_session.h"
#include "tools/core/items/item_settings.h"

namespace bsp::serve {
namespace {

// Answers requests that read or change the board's items, opening one ItemSession per request
// while s.work is held. SetItems and LoadProfile turn the body into SettingText values, finish
// their field checks and meet in Apply, the one place that can open a session for writing.
// ListItems and SaveProfile both start from ReadEveryItem and differ in how they render the views.
// A body that cannot be used is answered 400 before a session opens.
constexpr size_t kMostSettings = 512;

std::unique_ptr<core::ItemSession> Open(ApiState& s, bool write, std::string& error) {
    core::SessionOptions o;
    o.board = s.board;
    o.write = write;
    return core::ItemSession::Open(o, error);
}

// Sends the settings in one load, as bsp items set and load do; a refused setting refuses the
// request (422) unless `options.skipRefused`.
ApiResponse Apply(ApiState& s, const std::vector<core::SettingText>& settings,
                  const core::SetOptions& options) {
    // The lock is declared before the session, so on every return the session is destroyed first,
    // while s.work is still held.
    std::lock_guard<std::mutex> hold(s.work);
    std::string error;
    // A dry run opens the session without write.
    std::unique_ptr<core::ItemSession> session = Open(s, !options.dryRun, error);
    if (!session) return ApiError(500, error);
    const std::optional<core::SetReport> report =
        core::ApplySettings(*session, settings, options, error);
    if (!report) return ApiError(500, error);
    // Finish is called only when at least one result is kSent; with none, the session is just
    // destroyed.
    bool sent = false;
    for (const core::SettingResult& r : report->results)
        sent |= r.outcome == core::SettingOutcome::kSent;
    if (sent && !session->Finish(error)) return ApiError(500, error);
    if (report->refused && !options.skipRefused) {
        std::string why;
        for (const core::SettingResult& r : report->results) {
            // The first refused result with a non-empty problem gives the error text; the document
            // beside it still gets the whole report.
            if (r.outcome == core::SettingOutcome::kRefused && why.empty()) why = r.problem;
        }
        return ApiError(422, why, SettingsDocument(*report, false, false));
    }
    return {200, SettingsDocument(*report, sent, false), ""};
}

// "store" and "apply" as the command's --store and --apply: neither given is both.
core::SetOptions Options(JsonFields& f) {
    core::SetOptions o;
    const bool store = f.Bool("store"), apply = f.Bool("apply");
    // A true store alone leaves apply off, a true apply alone leaves store off, and both false or
    // both true turn both on.
    o.store = store || !apply;
    o.apply = apply || !store;
    o.force = f.Bool("force");
    o.dryRun = f.Bool("dry_run");
    return o;
}

// Every item as the board holds it now, read in a session of its own.
std::optional<std::vector<core::ItemView>> ReadEveryItem(ApiState& s, std::string& error) {
    std::lock_guard<std::mutex> hold(s.work);
    std::unique_ptr<core::ItemSession> session = Open(s, false, error);
    if (!session) return std::nullopt;
    auto views = core::ReadItems(*session, {}, error);
    // A failing Finish discards views that were already read, and the caller answers 500 with its
    // error.
    if (!views || !session->Finish(error)) return std::nullopt;
    return views;
}

}  // namespace

ApiResponse ListItems(ApiState& s, const ApiRequest&) {
    std::string error;
    const auto views = ReadEveryItem(s, error);
    if (!views) return ApiError(500, error);
    return {200, ItemsDocument(*views, false), ""};
}

ApiResponse SetItems(ApiState& s, const ApiRequest& r) {
    std::string error;
    std::optional<JsonFields> f = JsonFields::Parse(r.body, error);
    if (!f) return ApiError(400, error);
    const std::optional<std::vector<std::string>> words = f->Strings("settings", kMostSettings);
    // Options runs before Ok(), which would otherwise report store, apply, force and dry_run as
    // unknown fields.
    const core::SetOptions options = Options(*f);
    if (!f->Ok()) return ApiError(400, f->Problem());
    if (words->empty()) return ApiError(400, "'settings' names no setting");
    std::vector<core::SettingText> settings;
    for (const std::string& w : *words) {
        const std::optional<core::SettingText> t = core::ParseSettingText(w, error);
        // One unreadable text ends the request before Apply, so the settings parsed before it are
        // not sent either.
        if (!t) return ApiError(400, error);
        settings.push_back(*t);
    }
    return Apply(s, settings, options);
}

ApiResponse SaveProfile(ApiState& s, const ApiRequest&) {
    std::string error;
    const auto views = ReadEveryItem(s, error);
    if (!views) return ApiError(500, error);
    return {200, core::ProfileOf(*views), "bsp-profile.json"};
}

ApiResponse LoadProfile(ApiState& s, const ApiRequest& r) {
    std::string error;
    std::optional<JsonFields> f = JsonFields::Parse(r.body, error);
    if (!f) return ApiError(400, error);
    const std::optional<cli::Json> profile = f->Object("profile");
    core::SetOptions options = Options(*f);
    // The field is inverted: left out, strict reads as false and refused settings are skipped;
    // strict true turns a refusal into a 422.
    options.skipRefused = !f->Bool("strict");
    options.onlyChanges = true;
    if (!f->Ok()) return ApiError(400, f->Problem());
    const std::optional<std::vector<core::SettingText>> settings =
        core::SettingsOfProfile(*profile, error);
    if (!settings) return ApiError(400, "the profile: " + error);
    return Apply(s, *settings, options);
}

}  // namespace bsp::serve
