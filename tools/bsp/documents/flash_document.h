#pragma once
// The JSON documents of `bsp flash` (check, update events and result, layout), which the
// page's update and flash map serve too: a plug-in answer as its code, name and message; the
// ranges an update changes by area; one record per stage of an update.
#include <cstdint>
#include <set>
#include <vector>

#include "tools/bsp/cli/json.h"
#include "tools/core/flash_layout.h"
#include "tools/core/flash_session.h"

namespace bsp {

cli::Json PluginResultJson(const core::PluginResult& result);
cli::Json ChangedRangesJson(const std::vector<core::ChangedRange>& ranges);
cli::Json FlashCheckDocument(const core::CheckResult& result, uint32_t flags);
cli::Json UpdateEventJson(const core::UpdateEvent& event);
// Which progress events a record stream keeps: one per stage within each percent of the work,
// so a large update stays a few hundred records.
class UpdateEventFilter {
  public:
    bool Keep(const core::UpdateEvent& event);

  private:
    uint32_t lastPercent_ = 101;
    std::set<core::UpdateStage> seen_;
};
cli::Json UpdateResultJson(const core::UpdateResult& result, uint32_t flags, bool saved);
cli::Json FlashLayoutDocument(const std::vector<core::FlashRegion>& regions);

}  // namespace bsp
