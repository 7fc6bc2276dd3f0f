/*
 * Finds the rule for an item by its id and derives from it the scale of the item's values and the
 * check of a raw value before it is set. RuleOf searches one constant table, and ScaleOf joins the
 * rule it finds with the minimum, step and count of the item's description. Blocks take a parallel
 * path: DecodeSubRecords splits the words, KeyRuleOf gives each record its name and scale, and
 * KeyNamed and KeyRangeProblem build on that. EncodePairs writes the shorter form used for a set.
 */
#include "tools/core/items/item_catalogue.h"


namespace bsp::core {
namespace {

using Names = std::vector<std::optional<std::string>>;

// An entry matches when (id & mask) equals its own id, so its id must have no bits outside the
// mask or it could never match. With mask 0xFFFF0000, the id 0x03020005 becomes 0x03020000 and
// finds the board rails.
struct CatalogueEntry {
    uint32_t id;
    uint32_t mask;  // the bits of the id that must match
    ItemRule rule;
};

constexpr uint32_t kExact = 0xFFFFFFFF;
// Each selector id serves twice, as a table row and as the `selector` of the per-core rows, which
// ties those items to their selector.
constexpr uint32_t kPerformanceSelector = 0x030600F0;
constexpr uint32_t kEfficientSelector = 0x030600F5;

ItemRule Rule(ItemRole role, Encoding encoding = Encoding::kPlain) {
    ItemRule r;
    r.role = role;
    r.encoding = encoding;
    return r;
}
// The position of a name is the raw value it stands for. The encoding has to be kOptions, since
// ScaleOf reads the names for no other.
ItemRule Named(ItemRole role, Names names) {
    ItemRule r = Rule(role, Encoding::kOptions);
    r.names = std::move(names);
    return r;
}
ItemRule PerCore(ItemRole role, uint32_t selector) {
    ItemRule r = Rule(role, Encoding::kRatioIndex);
    r.selector = selector;
    return r;
}
ItemRule Selector() {
    ItemRule r = Rule(ItemRole::kSelector);
    r.extraValue = 0xFF;  // commit the ratios recorded for each core
    return r;
}
// The encoding stays plain because units belong to the sub-records, whose scales come from
// KeyRuleOf.
ItemRule Block() {
    ItemRule r = Rule(ItemRole::kSetting);
    r.subRecords = true;
    return r;
}

// The fan control byte: 0 follows the mode the firmware detected, 1 PWM, 2 DC.
const Names kFanControl = {"Auto", "PWM", "DC"};

const std::vector<CatalogueEntry>& Catalogue() {
    // The first match wins, so an exact row must stand above a masked row that covers it:
    // 0x03020027 would otherwise be taken for a board rail and read on the ten-microvolt scale.
    // The mask 0x00FFFFFF in the last row ignores the group, so that 0x0B0600A0 matches as well.
    // The table is built on the first call and copies kFanControl, which must be constructed by
    // then.
    static const std::vector<CatalogueEntry> kTable = {
        // Ratios (group 0x03).
        {0x03010011, kExact, Rule(ItemRole::kSetting, Encoding::kKilohertzIndex)},  // BCLK
        {0x03010060, kExact, Rule(ItemRole::kSetting, Encoding::kRatioIndex)},      // graphics
        {kPerformanceSelector, kExact, Selector()},
        {kEfficientSelector, kExact, Selector()},
        {0x030600F9, kExact, PerCore(ItemRole::kReadOnly, kPerformanceSelector)},  // firmware default
        {0x03060013, kExact, PerCore(ItemRole::kSetting, kPerformanceSelector)},
        {0x03060015, kExact, PerCore(ItemRole::kSetting, kEfficientSelector)},
        {0x030600FD, kExact, Rule(ItemRole::kSetting, Encoding::kRatioIndex)},  // ring
        {0x03060F0A, kExact, Rule(ItemRole::kSetting, Encoding::kRatioIndex)},  // AVX offset
        // Voltages (group 0x03): the processor's internal rails are blocks of sub-records.
        {0x030D0012, kExact, Block()},
        {0x030D0022, kExact, Block()},
        {0x030D0026, kExact, Block()},
        {0x030D0028, kExact, Block()},
        {0x03020027, kExact, Rule(ItemRole::kSetting, Encoding::kVoltageIndex)},  // VRM core
        {0x03020061, kExact, Rule(ItemRole::kSetting, Encoding::kVoltageIndex)},  // VRM graphics
        {0x03020000, 0xFFFF0000, Rule(ItemRole::kSetting, Encoding::kTenMicrovoltIndex)},  // board rails
        // Fans (group 0x04).
        {0x04070010, kExact, Named(ItemRole::kSetting, kFanControl)},
        {0x04070070, kExact, Named(ItemRole::kSetting, kFanControl)},
        {0x04070060, kExact, Named(ItemRole::kSetting, kFanControl)},
        {0x04070050, kExact, Named(ItemRole::kSetting, kFanControl)},
        {0x04070040, kExact, Named(ItemRole::kSetting, kFanControl)},
        {0x04060018, kExact, Named(ItemRole::kReadOnly, {"PWM", "DC"})},  // CPU header: 0/1
        {0x04070078, kExact, Named(ItemRole::kReadOnly, {std::nullopt, "PWM", "DC"})},
        {0x04070068, kExact, Named(ItemRole::kReadOnly, {std::nullopt, "PWM", "DC"})},
        {0x04070058, kExact, Named(ItemRole::kReadOnly, {std::nullopt, "PWM", "DC"})},
        {0x04070048, kExact, Named(ItemRole::kReadOnly, {std::nullopt, "PWM", "DC"})},
        {0x040D007D, kExact, Named(ItemRole::kSpecial, {"DC", "PWM"})},  // low-speed switches
        {0x040D006D, kExact, Named(ItemRole::kSpecial, {"DC", "PWM"})},
        {0x040D005D, kExact, Named(ItemRole::kSpecial, {"DC", "PWM"})},
        {0x04060022, kExact, Rule(ItemRole::kSpecial)},  // SIO Fan Source
        {0x040D002B, kExact, Rule(ItemRole::kSpecial)},  // Multi Source Switch
        {0x0406002C, kExact, Rule(ItemRole::kSpecial, Encoding::kCelsiusValue)},  // GPU Temperature
        // Monitored readings (group 0x06), by kind.
        {0x06030000, 0xFFFF0000, Rule(ItemRole::kReading, Encoding::kTenthCelsiusReading)},
        {0x06040000, 0xFFFF0000, Rule(ItemRole::kReading, Encoding::kRpmReading)},
        {0x06020000, 0xFFFF0000, Rule(ItemRole::kReading, Encoding::kMillivoltReading)},
        // Settings that act on others, or act at once.
        {0x0B060055, kExact, Rule(ItemRole::kPreset)},  // Set Power Save C-state
        {0x0B060024, kExact, Rule(ItemRole::kPreset)},  // Set Turbo Profile
        {0x10070002, kExact, Rule(ItemRole::kAction)},  // Enter Bios Setting
        {0x11060007, kExact, Rule(ItemRole::kAction)},  // Watch Dog Timer
        // The framework's own items and every group root.
        {0x00000000, 0xFF000000, Rule(ItemRole::kConstant)},
        {0x000600A0, 0x00FFFFFF, Rule(ItemRole::kConstant)},
    };
    return kTable;
}

constexpr int32_t kEndOfList = -1;
// Must equal the number of fields of SubRecord, which DecodeSubRecords fills in this order.
constexpr size_t kSubRecordWords = 7;

}  // namespace

ItemRule RuleOf(const ItemInfo& info) {
    for (const CatalogueEntry& e : Catalogue()) {
        if ((info.id & e.mask) == e.id) return e.rule;
    }
    // An unlisted item is still usable: names in its description make it a choice of options,
    // otherwise its numbers are shown plain.
    return Rule(ItemRole::kSetting, info.optionNames ? Encoding::kOptions : Encoding::kPlain);
}

Scale ScaleOf(const ItemInfo& info, const ItemRule& rule) {
    Scale s;
    s.encoding = rule.encoding;
    s.minimum = MinimumNumber(info.minimum);
    // The step's 32 bits are read as signed, so 0xFFFFFFFF becomes -1, a scale that runs
    // downwards.
    s.step = static_cast<int32_t>(info.step);
    s.count = info.count;
    // The catalogue may name values beyond the item's count: they are shown, not offered.
    if (rule.encoding == Encoding::kOptions) s.names = info.optionNames ? *info.optionNames : rule.names;
    return s;
}

std::vector<SubRecord> DecodeSubRecords(const std::vector<int32_t>& words) {
    std::vector<SubRecord> records;
    // The size test comes first and keeps words[i] in bounds. The end marker counts only where a
    // record would start, so a current value of -1 does not end the list. Of 16 words without a
    // marker, records start at 0 and 7 and the last two words are dropped.
    for (size_t i = 0; i + kSubRecordWords <= words.size() && words[i] != kEndOfList;
         i += kSubRecordWords) {
        records.push_back({words[i], words[i + 1], words[i + 2], words[i + 3], words[i + 4],
                           words[i + 5], words[i + 6]});
    }
    return records;
}

// The pairs {0, 5} and {2, 1} become 0, 5, 2, 1, -1; no pairs give the marker alone.
// DecodeSubRecords cannot read this form back, as it expects seven words to a record.
std::vector<int32_t> EncodePairs(const std::vector<std::pair<int32_t, int32_t>>& pairs) {
    std::vector<int32_t> words;
    for (const auto& [key, value] : pairs) {
        words.push_back(key);
        words.push_back(value);
    }
    words.push_back(kEndOfList);
    return words;
}

KeyRule KeyRuleOf(const SubRecord& r) {
    KeyRule k;
    k.scale.minimum = MinimumNumber(static_cast<uint32_t>(r.minimum));
    k.scale.step = r.step;
    // A negative count becomes 0; the bare cast would turn -1 into 4294967295 values.
    k.scale.count = r.count > 0 ? static_cast<uint32_t>(r.count) : 0;
    switch (r.key) {
        case 0:
            k.name = "offset";
            k.scale.encoding = Encoding::kOffsetIndex;
            break;
        case 1:
            k.name = "target";
            k.scale.encoding = Encoding::kTargetIndex;
            break;
        case 2:
            k.name = "mode";
            k.scale.encoding = Encoding::kOptions;
            k.scale.names = {"adaptive", "override"};
            break;
        default:
            k.name = "key " + std::to_string(r.key);
            break;
    }
    return k;
}

// Gives the key itself, not its place in `records`. Only keys present there are found, so "target"
// gives nothing when no record has key 1. Numbers are compared as text: "1" matches key 1, "01"
// does not.
std::optional<int32_t> KeyNamed(const std::vector<SubRecord>& records, const std::string& text) {
    for (const SubRecord& r : records) {
        if (Lowered(KeyRuleOf(r).name) == Lowered(text) || std::to_string(r.key) == text) return r.key;
    }
    return std::nullopt;
}

// `raw` has 64 bits so that a negative or too large number arrives here unwrapped and can be
// refused.
std::string RangeProblem(const ItemInfo& info, const ItemRule& rule, int64_t raw) {
    // Comes before the count test, which would refuse the selectors' 0xFF.
    if (rule.extraValue && raw == *rule.extraValue) return "";
    const Scale scale = ScaleOf(info, rule);
    // Only names from the item's own description limit the choice. Names that come from the
    // catalogue alone are for display, and the count decides below.
    const bool options = rule.encoding == Encoding::kOptions && info.optionNames;
    if (options) {
        const auto& names = *info.optionNames;
        // The size test must precede names[raw]. A place without a name is refused too: with {"A",
        // null, "B"} and a count of 3, raw 2 passes and raw 1 does not.
        if (raw >= 0 && raw < info.count && raw < static_cast<int64_t>(names.size()) && names[raw])
            return "";
        return "is not one of its options: " + RangeOf(scale, std::nullopt).text;
    }
    if (raw >= 0 && raw <= UINT32_MAX && (info.count == 0 || raw < info.count))
        return "";  // without a count the item gives no range to check
    return "is outside its range: " + RangeOf(scale, std::nullopt).text;
}

std::string KeyRangeProblem(const SubRecord& record, int64_t raw) {
    // A count of 0 or less sets no bound, and then any raw passes, negative ones included. A count
    // of 4 admits 0 to 3.
    if (record.count <= 0 || (raw >= 0 && raw < record.count)) return "";
    return "is outside its range: " + RangeOf(KeyRuleOf(record).scale, std::nullopt).text;
}

}  // namespace bsp::core
