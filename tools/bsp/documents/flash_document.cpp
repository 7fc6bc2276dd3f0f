/*
 * Builds the JSON for flash checks, update progress, update results and the flash layout. The
 * check and the result share PluginResultJson, so a plug-in answer has one shape wherever it
 * appears. UpdateEventFilter builds nothing: it remembers the stages seen at the current
 * percentage and tells its caller which events to pass on.
 */
#include "tools/bsp/documents/flash_document.h"

#include <algorithm>

#include "tools/core/update_flags.h"

namespace bsp {

cli::Json PluginResultJson(const core::PluginResult& r) {
    return {{"code", cli::Hex(r.code, 8)}, {"result", r.name}, {"message", r.message}};
}

cli::Json ChangedRangesJson(const std::vector<core::ChangedRange>& ranges) {
    cli::Json out = cli::Json::array();
    // The end address belongs to the range, hence the + 1: 0x1000 to 0x1FFF is 0x1000 bytes, and a
    // range with start equal to end is one byte.
    for (const core::ChangedRange& r : ranges)
        out.push_back(
            {{"area", r.area}, {"start", r.start}, {"end", r.end}, {"size", r.end - r.start + 1}});
    return out;
}

cli::Json FlashCheckDocument(const core::CheckResult& r, uint32_t flags) {
    cli::Json out = {{"check", PluginResultJson(r.check)},
                     {"flags", core::UpdateFlagList(flags)},
                     {"blocks", r.blocks},
                     {"erases_nvram", core::ErasesNvram(flags)},
                     {"nvram_effect", core::NvramEffect(flags)},
                     {"changes", ChangedRangesJson(r.changes)}};
    // This key is present only when a trial ran, unlike "update" in UpdateResultJson, which is
    // null when there is none.
    if (r.trial) out["trial_update"] = PluginResultJson(*r.trial);
    return out;
}

cli::Json UpdateEventJson(const core::UpdateEvent& e) {
    return {{"event", "progress"},
            {"stage", core::StageName(e.stage)},
            {"blocks_total", e.blocksTotal},
            {"blocks_left", e.blocksLeft},
            {"bytes_read", e.bytesRead},
            {"bytes_erased", e.bytesErased},
            {"bytes_written", e.bytesWritten},
            {"bytes_verified", e.bytesVerified}};
}

bool UpdateEventFilter::Keep(const core::UpdateEvent& e) {
    // The min keeps the unsigned subtraction from wrapping should more blocks be left than the
    // total.
    const uint32_t done = e.blocksTotal - std::min(e.blocksLeft, e.blocksTotal);
    // With 200 blocks in total and 150 left, 50 are done, which is 25 percent; with 149 left it is
    // still 25. A total of zero counts as 100 and avoids the division.
    const uint32_t percent = e.blocksTotal ? done * 100 / e.blocksTotal : 100;
    // A move to another percentage, up or down, makes each stage eligible again.
    if (percent != lastPercent_) seen_.clear();
    lastPercent_ = percent;
    // The insertion succeeds only for a stage not yet in the set, so a repeat within the same
    // percentage is dropped.
    return seen_.insert(e.stage).second;
}

cli::Json UpdateResultJson(const core::UpdateResult& r, uint32_t flags, bool saved) {
    cli::Json out = {{"event", "result"}, {"check", PluginResultJson(r.check)}};
    // The key is always there, so a reader can tell an update that gave no answer by its null.
    out["update"] = r.update ? PluginResultJson(*r.update) : cli::Json(nullptr);
    out.update({{"flags", core::UpdateFlagList(flags)},
                {"blocks", r.blocks},
                {"left_to_firmware", r.leftToFirmware},
                {"saved", saved}});
    return out;
}

cli::Json FlashLayoutDocument(const std::vector<core::FlashRegion>& regions) {
    cli::Json areas = cli::Json::array();
    for (const core::FlashRegion& r : regions) {
        // The end is inclusive here too, as in ChangedRangesJson.
        areas.push_back({{"name", r.name},
                         {"start", r.start},
                         {"end", r.end},
                         {"size", r.end - r.start + 1},
                         {"content", r.content}});
    }
    return {{"areas", areas}};
}

}  // namespace bsp
