/*
 * Wraps item views and setting results in their top-level JSON objects, leaving each element's
 * shape to the core renderers and handing withTrace on to them unchanged.
 */
#include "tools/bsp/documents/items_document.h"

#include "tools/core/items/item_json.h"

namespace bsp {

cli::Json ItemsDocument(const std::vector<core::ItemView>& views, bool withTrace) {
    cli::Json items = cli::Json::array();
    for (const core::ItemView& v : views) items.push_back(core::ItemJson(v, withTrace));
    return {{"items", items}};
}

// The saved flag is the caller's word and stands once for the whole load, not per setting.
cli::Json SettingsDocument(const core::SetReport& report, bool saved, bool withTrace) {
    cli::Json results = cli::Json::array();
    for (const core::SettingResult& r : report.results)
        results.push_back(core::SettingJson(r, withTrace));
    return {{"settings", results}, {"saved", saved}};
}

}  // namespace bsp
