#pragma once
// A tuning profile: the value of every setting of a board, by id and name, each in its unit
// and as the raw value. Loaded onto a board, the unit value decides (a ratio stays a ratio
// where another processor's minimum differs); an entry without one gives its raw value.
//
//   {"format":"bsp-items-profile","version":1,"items":[
//     {"id":"0x10080003","name":"Fast Boot","value":"Auto","raw":1},
//     {"id":"0x030D0012","name":"Global Core SVID Voltage",
//      "keys":[{"key":"offset","value":"-50 mV","raw":949}, ...]},
//     {"id":"0x03060013","name":"Performance Core Ratio",
//      "cores":[{"core":0,"value":"54x","raw":18}, ...]}, ...]}
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tools/core/items/item_settings.h"
#include "tools/core/items/item_view.h"

namespace bsp::core {

// The profile of these views: every setting that answered (not readings, presets, actions).
nlohmann::ordered_json ProfileOf(const std::vector<ItemView>& views);

// The settings a profile holds, in its order; nothing with why for a document that is not a
// profile of this form.
std::optional<std::vector<SettingText>> SettingsOfProfile(const nlohmann::ordered_json& profile,
                                                          std::string& error);

}  // namespace bsp::core
