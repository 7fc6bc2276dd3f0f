// The update routes: choose a capsule (uploaded as base64 in JSON), check it as bsp flash
// check does, and run bsp flash update on a thread of its own with its progress as events.
#include "board/firmware/capsule.h"
#include "tools/bsp/documents/flash_document.h"
#include "tools/bsp/serve/api_routes.h"
#include "tools/bsp/serve/base64_text.h"
#include "tools/bsp/serve/json_fields.h"
#include "tools/bsp/serve/update_job.h"
#include "tools/core/flash_session.h"
#include "tools/core/update_flags.h"

namespace bsp::serve {
namespace {

// Keeps one chosen capsule in ApiState and checks it or writes it to the flash. ChooseCapsule
// stores the bytes only after they pass its checks; CheckCapsule and StartUpdate work on copies
// and answer 409 while none is stored. StartUpdate hands its copy to s.update, whose job calls
// RunUpdate. That reports through the job's records and s.events, and ShowUpdate returns the job's
// status.
constexpr uint32_t kCallerId = 0x0102;  // bsp flash's default --caller

// The flags of a check or an update: names joined by ',' or a number, as --flags takes them.
bool Flags(JsonFields& f, uint32_t& flags, std::string& error) {
    const std::optional<std::string> text = f.String("flags", false);
    // A flags field of the wrong type also returns true here, with its problem recorded in f, so
    // callers must test f.Ok() before the returned value.
    if (!text || text->empty()) return true;
    const std::optional<uint32_t> parsed = core::ParseUpdateFlags(*text, error);
    // The caller's flags change only when the text parses; otherwise they keep the 0 they started
    // with.
    if (parsed) flags = *parsed;
    return parsed.has_value();
}

std::string PluginFailure(const char* what, const core::PluginResult& r) {
    return std::string(what) + ": " + cli::Hex(r.code, 8) + " (" + r.words + ")" +
           (r.message.empty() ? "" : ": " + r.message);
}

// Owns its copy of the capsule and returns nothing: the outcome leaves through publish, and each
// way out publishes a closing record.
void RunUpdate(ApiState& s, std::vector<uint8_t> capsule, uint32_t flags, UpdateJob& job) {
    const auto publish = [&](const cli::Json& record) {
        // Stamped once, so the job's record and the event sent to listeners carry the same stamp.
        const cli::Json stamped = cli::Stamped(record);
        job.Record(stamped);
        s.events("update", stamped);
    };
    // Held until the update ends, so routes that need s.work wait for it.
    std::lock_guard<std::mutex> hold(s.work);
    core::FlashSession session;
    std::string error;
    if (!session.Open(s.board, "", true, kCallerId, error))
        return publish({{"event", "result"}, {"error", error}});
    UpdateEventFilter filter;
    const core::UpdateResult r = session.Update(capsule, flags, [&](const core::UpdateEvent& e) {
        if (filter.Keep(e)) publish(UpdateEventJson(e));
    });
    // Comes before Save: after a board failure nothing is saved and the plug-in's own result is
    // not reported.
    if (const std::string failure = session.BoardFailure(); !failure.empty())
        return publish({{"event", "result"}, {"error", failure}});
    // What reached the flash is kept, as on the machine, whether the update succeeded or not.
    const bool saved = r.update && session.Save(error);
    cli::Json result = UpdateResultJson(r, flags, saved);
    // The earliest failure gives the error: first the check, then the update, and the failed save
    // only when the update itself succeeded.
    if (!r.update) {
        result["error"] = PluginFailure("check", r.check);
    } else if (!r.update->Ok()) {
        result["error"] = PluginFailure("update", *r.update);
    } else if (!saved) {
        result["error"] = "the flash was written but the board state was not saved: " + error;
    }
    publish(result);
}

}  // namespace

ApiResponse ChooseCapsule(ApiState& s, const ApiRequest& r) {
    std::string error;
    std::optional<JsonFields> f = JsonFields::Parse(r.body, error);
    if (!f) return ApiError(400, error);
    const std::optional<std::string> name = f->String("name");
    const std::optional<std::string> data = f->String("data");
    if (!f->Ok()) return ApiError(400, f->Problem());
    // Decoding and checking run before the lock and before s.capsule is touched, so a refused
    // upload leaves the earlier capsule in place.
    std::optional<std::vector<uint8_t>> bytes = DecodeBase64(*data);
    if (!bytes) return ApiError(400, "'data' is not base64");
    // The size is tested first, so oversized bytes never reach CheckCapsuleBytes; error is then
    // still empty, which selects the size message below.
    if (bytes->size() > board::capsule::kCapsuleSize ||
        !core::CheckCapsuleBytes(*bytes, *name, error))
        return ApiError(422, error.empty() ? *name + " is larger than a capsule" : error);
    std::lock_guard<std::mutex> hold(s.work);
    s.capsule = std::move(*bytes);
    s.capsuleName = *name;
    // The size is taken from s.capsule because the decoded bytes have been moved from.
    return {200, {{"capsule", {{"name", s.capsuleName}, {"bytes", s.capsule.size()}}}}, ""};
}

ApiResponse CheckCapsule(ApiState& s, const ApiRequest& r) {
    std::string error;
    std::optional<JsonFields> f = JsonFields::Parse(r.body, error);
    if (!f) return ApiError(400, error);
    uint32_t flags = 0;
    const bool flagsRead = Flags(*f, flags, error);
    if (!f->Ok()) return ApiError(400, f->Problem());
    if (!flagsRead) return ApiError(400, "flags: " + error);
    std::lock_guard<std::mutex> hold(s.work);
    if (s.capsule.empty()) return ApiError(409, "choose a capsule first");
    std::vector<uint8_t> capsule = s.capsule;  // the plug-in may change the bytes it is given
    core::FlashSession session;
    if (!session.Open(s.board, "", false, kCallerId, error)) return ApiError(500, error);
    const core::CheckResult result = session.Check(capsule, flags);
    // A board failure is a 500 and takes precedence; a capsule the check rejects is a 422 with the
    // check's result attached.
    if (const std::string failure = session.BoardFailure(); !failure.empty())
        return ApiError(500, failure);
    if (!result.check.Ok())
        return ApiError(422, PluginFailure("check", result.check),
                        {{"check", PluginResultJson(result.check)}});
    return {200, FlashCheckDocument(result, flags), ""};
}

ApiResponse StartUpdate(ApiState& s, const ApiRequest& r) {
    std::string error;
    std::optional<JsonFields> f = JsonFields::Parse(r.body, error);
    if (!f) return ApiError(400, error);
    uint32_t flags = 0;
    const bool flagsRead = Flags(*f, flags, error);
    // Without this field an update that erases NVRAM is answered 409, whose document names
    // confirm_erase so the client can ask and send the request again.
    const bool eraseConfirmed = f->Bool("confirm_erase");
    if (!f->Ok()) return ApiError(400, f->Problem());
    if (!flagsRead) return ApiError(400, "flags: " + error);
    // As bsp flash update asks on the terminal: the question comes before anything is written.
    if (core::ErasesNvram(flags) && !eraseConfirmed)
        return ApiError(409, core::NvramEffect(flags), {{"confirm_erase", true}});
    std::vector<uint8_t> capsule;
    {
        // The lock covers only the copy. RunUpdate takes s.work itself, and a capsule chosen later
        // does not alter the update already started.
        std::lock_guard<std::mutex> hold(s.work);
        if (s.capsule.empty()) return ApiError(409, "choose a capsule first");
        capsule = s.capsule;
    }
    // The job gets the capsule and flags by value because this call returns before the update is
    // done; s is held by reference and must outlive the job.
    const bool started =
        s.update->Start([&s, capsule = std::move(capsule), flags](UpdateJob& job) mutable {
            RunUpdate(s, std::move(capsule), flags, job);
        });
    if (!started) return ApiError(409, "an update is running");
    return {202,
            {{"started", true},
             {"flags", core::UpdateFlagList(flags)},
             {"nvram_effect", core::NvramEffect(flags)}},
            ""};
}

// Does not take s.work, which RunUpdate holds throughout, so progress can be asked for during an
// update.
ApiResponse ShowUpdate(ApiState& s, const ApiRequest&) { return {200, s.update->Status(), ""}; }

}  // namespace bsp::serve
