#pragma once
// The JSON documents of `bsp items` (list and get; set and load), which the page's items view
// serves too: the items as core/items/item_json.h renders each, and the settings of one load
// with whether the board was saved.
#include <vector>

#include "tools/bsp/cli/json.h"
#include "tools/core/items/item_settings.h"
#include "tools/core/items/item_view.h"

namespace bsp {

cli::Json ItemsDocument(const std::vector<core::ItemView>& views, bool withTrace);
cli::Json SettingsDocument(const core::SetReport& report, bool saved, bool withTrace);

}  // namespace bsp
