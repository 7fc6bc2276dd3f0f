#pragma once
// An item as a front end shows it: its description, its answer, its value and range in
// units, the keys of a block, the value of each core of a per-core ratio, and the trace lines
// its own calls caused.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/core/items/item_catalogue.h"
#include "tools/core/items/item_record.h"
#include "tools/core/items/item_session.h"
#include "tools/core/items/item_units.h"

namespace bsp::core {

struct KeyView {
    SubRecord record;
    std::string name;  // "offset", "target", "mode"
    UnitValue value;
    RangeInUnits range;
};

struct CoreView {
    uint32_t core = 0;
    int32_t status = -1;
    uint32_t raw = 0;
    std::optional<UnitValue> value;  // when the item answered
    std::vector<std::string> trace;
};

struct ItemView {
    ItemInfo info;
    ItemRule rule;
    int32_t status = -1;
    uint32_t raw = 0;
    std::optional<UnitValue> value;  // when the item answered with a value (not a block)
    bool isDefault = false;
    RangeInUnits range;
    std::vector<KeyView> keys;    // a block's sub-records
    std::vector<CoreView> cores;  // a per-core ratio, core by core
    std::vector<std::string> trace;

    bool Answered() const { return StatusOk(status); }
    // Its name, "(group 0x03 root)" for a group root, or "-".
    std::string DisplayName() const;
};

// The view of one answer, without further calls.
ItemView ViewOf(const ItemInfo& info, const ItemAnswer& answer);

// Reads one item; a per-core ratio also core by core through its selector, as a host does.
std::optional<ItemView> ReadItem(ItemSession& session, const ItemInfo& info, std::string& error);
// Reads these items (every registered one when `items` is empty), in order.
std::optional<std::vector<ItemView>> ReadItems(ItemSession& session,
                                               const std::vector<const ItemInfo*>& items,
                                               std::string& error);

// An item named by its id (decimal or 0x-prefixed) or its name (exactly, else ignoring case).
// Null with why in `error`: no such item, or a name several items bear (listing them).
const ItemInfo* FindItem(const std::vector<ItemInfo>& items, const std::string& text,
                         std::string& error);

}  // namespace bsp::core
