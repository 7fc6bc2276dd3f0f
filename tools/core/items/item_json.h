#pragma once
// The JSON form of items and of settings: what `bsp items --json` prints and the page answers.
// Keys in snake_case, ids as "0x%08X" strings, statuses by name, numbers as numbers; a value is
// {"raw": N, "value": number in its unit | option name | null, "unit": symbol | null,
//  "text": what the table shows}. Trace lines are kept without their line ends.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/core/items/item_settings.h"
#include "tools/core/items/item_view.h"

namespace bsp::core {

nlohmann::ordered_json ItemJson(const ItemView& view, bool withTrace);
nlohmann::ordered_json SettingJson(const SettingResult& result, bool withTrace);
// "ok", "sent"... the name of a setting's outcome.
const char* OutcomeName(SettingOutcome outcome);
// Whole numbers as integers (30, not 30.0), others as they are.
nlohmann::ordered_json JsonNumber(double number);
// A trace line without its line end.
std::string TraceLine(const std::string& line);

}  // namespace bsp::core
