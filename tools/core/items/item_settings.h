#pragma once
// Several settings in one load of the provider, made as the host makes them: every value is
// read in its unit and checked against the item's range before anything is sent; presets go
// before the items they set; the keys of one block item go in one block; per-core ratios go
// through the core selector (select the core, record its ratio, then select 0xFF and commit),
// once for the processor (apply) and once for the firmware's settings (store).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/core/items/item_session.h"
#include "tools/core/items/item_view.h"

namespace bsp::core {

// "ITEM=VALUE", or "ITEM:PART=VALUE" where PART is a core of a per-core ratio item or a key
// of a block item. ITEM is an id or a name.
struct SettingText {
    std::string item;
    std::optional<std::string> part;
    std::string value;
    std::optional<std::string> expectedName;  // a profile's: the item must still bear it
};
// Nothing with why in `error` for a word that is not ITEM[:PART]=VALUE.
std::optional<SettingText> ParseSettingText(const std::string& word, std::string& error);

struct SetOptions {
    bool store = true;  // write the firmware's stored setting (ITEM_OP_STORE)
    bool apply = true;  // change the hardware now (ITEM_OP_APPLY)
    bool force = false;           // send values outside an item's range
    bool dryRun = false;          // check and report, send nothing
    bool skipRefused = false;     // send the others when some are refused (a profile)
    bool onlyChanges = false;     // send only values that differ from the item's (a profile)
};

enum class SettingOutcome { kSent, kWouldSend, kUnchanged, kRefused, kNotSent };

struct SettingResult {
    SettingText text;
    const ItemInfo* item = nullptr;  // null when it names no item of this board
    std::optional<uint32_t> core;
    std::optional<int32_t> key;
    std::string partName;  // "core 2", "offset"
    SettingOutcome outcome = SettingOutcome::kNotSent;
    std::string problem;  // why it was refused
    std::optional<uint32_t> raw;
    std::optional<UnitValue> requested;  // the raw value in units
    std::optional<UnitValue> before, after;
    int32_t status = -1;  // of the calls that carried it (the first that failed)
    std::vector<std::string> trace;
};

struct SetReport {
    std::vector<SettingResult> results;
    bool refused = false;  // some were refused, and so (without skipRefused) nothing was sent
};

// Nothing with `error` when the companion fails on the way; a refused setting is a result.
std::optional<SetReport> ApplySettings(ItemSession& session, const std::vector<SettingText>& settings,
                                       const SetOptions& options, std::string& error);

}  // namespace bsp::core
