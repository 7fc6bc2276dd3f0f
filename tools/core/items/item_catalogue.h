#pragma once
// What the tool knows of each item of the provider beyond its description: what kind of item
// it is (a setting kept in profiles, a reading, a write-only action...), what its value stands
// for, how a host reaches it (per-core ratios through a core selector; a block of sub-records),
// and the order a host sets it in. One table; an item it does not list is a plain setting.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/core/items/item_record.h"
#include "tools/core/items/item_units.h"

namespace bsp::core {

enum class ItemRole {
    kSetting,   // read and set; kept in profiles
    kReadOnly,  // read; a set changes nothing a profile could keep
    kReading,   // a monitored reading
    kAction,    // set only: acts at once, reads nothing
    kPreset,    // sets other items: set before them
    kSelector,  // picks the core the per-core ratio items read and set
    kConstant,  // group roots and the framework's own items
    kSpecial,   // fan-controller feeds whose blocks this tool sends raw only (--force)
};

struct ItemRule {
    ItemRole role = ItemRole::kSetting;
    Encoding encoding = Encoding::kPlain;
    std::vector<std::optional<std::string>> names;  // option names the provider does not give
    uint32_t selector = 0;      // per-core items: the id of their core selector
    bool subRecords = false;    // the value is a block of { key, value, ... } sub-records
    // Values a host may send beyond the item's count (the selectors' commit code 0xFF).
    std::optional<uint32_t> extraValue;
};

// The rule for an item; for one the table does not know, a setting with the provider's
// options, or a plain one.
ItemRule RuleOf(const ItemInfo& info);

// The scale of an item's own value (not of its sub-records).
Scale ScaleOf(const ItemInfo& info, const ItemRule& rule);

// A sub-record of a block: { key, current value, flags, default, minimum, step, count }.
struct SubRecord {
    int32_t key, current, flags, defaultValue, minimum, step, count;
};
// The sub-records of a block, up to its end marker -1 or its last whole sub-record.
std::vector<SubRecord> DecodeSubRecords(const std::vector<int32_t>& words);
// The words of a block set: { key, value } pairs, then the end marker.
std::vector<int32_t> EncodePairs(const std::vector<std::pair<int32_t, int32_t>>& pairs);

// What a sub-record's key means ("offset", "target", "mode") and the scale of its values.
struct KeyRule {
    std::string name;
    Scale scale;
};
KeyRule KeyRuleOf(const SubRecord& record);
// The key a name or number given for a sub-record stands for, among `records`.
std::optional<int32_t> KeyNamed(const std::vector<SubRecord>& records, const std::string& text);

// Empty when the item takes this raw value, else why not, with its range in units.
std::string RangeProblem(const ItemInfo& info, const ItemRule& rule, int64_t raw);
std::string KeyRangeProblem(const SubRecord& record, int64_t raw);

}  // namespace bsp::core
