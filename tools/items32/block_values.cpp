/*
 * Turns the word blocks an item exchanges into structs and back, and decides whether a value may
 * be sent to the item. The words of a get become sub-records; the KEY=VALUE texts of a set become
 * pairs, are compared with those sub-records and leave as words again. Both checks return an empty
 * string to accept and a message to refuse. They compare the index v itself, so minimum and step
 * matter only for the message text.
 */
#include "tools/items32/block_values.h"

#include <cstdio>

#include "tools/common/cli_numbers.h"

namespace items32 {

namespace {

// The same word ends both kinds of block, so ParsePair must not let it through as a key.
constexpr int32_t kEndOfList = -1;
// Must equal the number of fields in SubRecord, since decoding advances by this many words.
constexpr size_t kSubRecordWords = 7;

// Values a host may send beyond an item's count: the per-core ratio selectors take 0xFF to
// commit the ratios recorded for each core.
struct ExtraValue {
    uint32_t id;
    uint32_t value;
};
constexpr ExtraValue kExtraValues[] = {{0x030600F0, 0xFF}, {0x030600F5, 0xFF}};

std::string Hex8(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// "0..N-1 (stands for A..B in steps of S)" for a plain value range.
std::string RangeText(uint32_t count, int32_t minimum, int32_t step) {
    // count must be at least 1, as 0 would wrap to 4294967295; both callers rule that out.
    std::string text = "0.." + std::to_string(count - 1);
    if (minimum != 0 || step != 1) {
        // Computed in 64 bits so the product cannot overflow. Count 5, minimum -10 and step 5 give
        // "0..4 (-10..10 in steps of 5)".
        const int64_t last = int64_t{minimum} + int64_t{count - 1} * step;
        text += " (" + std::to_string(minimum) + ".." + std::to_string(last) + " in steps of " +
                std::to_string(step) + ")";
    }
    return text;
}

std::string OptionsText(const ITEM_INFO& info) {
    std::string text;
    for (uint32_t i = 0; i < info.count; ++i) {
        // Skipped entries leave gaps in the numbering: "Off", null, "On" gives "0=Off, 2=On".
        if (info.optionNames[i] == nullptr) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(i) + "=" + info.optionNames[i];
    }
    return text;
}

}  // namespace

int32_t MinimumNumber(uint32_t minimum) {
    const uint32_t number = minimum & 0xFFFFFF;
    // Bit 23 is the sign: 0x05FFFFF6 is masked to 0xFFFFF6, and subtracting 0x1000000 gives -10.
    return number & 0x800000 ? static_cast<int32_t>(number) - 0x1000000
                             : static_cast<int32_t>(number);
}

std::vector<SubRecord> DecodeSubRecords(const std::vector<int32_t>& words) {
    std::vector<SubRecord> records;
    // The length test comes first, so words[i] is never read past the end. Only the key position
    // is compared with -1; any other field may hold it.
    for (size_t i = 0; i + kSubRecordWords <= words.size() && words[i] != kEndOfList;
         i += kSubRecordWords) {
        records.push_back({words[i], words[i + 1], words[i + 2], words[i + 3], words[i + 4],
                           words[i + 5], words[i + 6]});
    }
    return records;
}

std::vector<int32_t> EncodePairs(const std::vector<Pair>& pairs) {
    std::vector<int32_t> words;
    for (const Pair& p : pairs) {
        words.push_back(p.key);
        words.push_back(p.value);
    }
    words.push_back(kEndOfList);
    return words;
}

std::optional<Pair> ParsePair(const std::string& text) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return std::nullopt;
    auto number = [](std::string digits) -> std::optional<int32_t> {
        const bool negative = !digits.empty() && digits[0] == '-';
        if (negative) digits.erase(0, 1);
        const std::optional<uint64_t> v =
            bsp::ParseNumber(digits, negative ? 0x80000000u : 0xFFFFFFFFu);
        if (!v) return std::nullopt;
        // Negated in 64 bits because 2147483648 does not fit an int32_t. Without a sign the bits
        // are kept, so 0xFFFFFFFF becomes -1.
        return negative ? static_cast<int32_t>(-static_cast<int64_t>(*v))
                        : static_cast<int32_t>(static_cast<uint32_t>(*v));
    };
    const std::optional<int32_t> key = number(text.substr(0, eq));
    const std::optional<int32_t> value = number(text.substr(eq + 1));
    if (!key || !value || *key == kEndOfList) return std::nullopt;
    return Pair{*key, *value};
}

std::string CheckItemValue(const ITEM_INFO& info, uint32_t value) {
    for (const ExtraValue& e : kExtraValues) {
        if (e.id == info.id && e.value == value) return "";
    }
    const std::string what = "value " + std::to_string(value) + " is outside ";
    if (info.optionNames != nullptr) {
        // A null name inside the count is a gap in the list and is refused too.
        if (value < info.count && info.optionNames[value] != nullptr) return "";
        return what + "the options of item " + Hex8(info.id) + ": " + OptionsText(info);
    }
    if (info.count == 0 || value < info.count) return "";  // no range given: nothing to check
    return what + "the range of item " + Hex8(info.id) + ": " +
           RangeText(info.count, MinimumNumber(info.minimum), static_cast<int32_t>(info.step));
}

std::string CheckPairs(uint32_t id, const std::vector<SubRecord>& records,
                       const std::vector<Pair>& pairs) {
    for (const Pair& p : pairs) {
        const SubRecord* record = nullptr;
        for (const SubRecord& r : records) {
            // The search runs on after a match, so the last of several records with one key
            // decides.
            if (r.key == p.key) record = &r;
        }
        if (record == nullptr) {
            return "item " + Hex8(id) + " has no key " + std::to_string(p.key);
        }
        // Without a positive count there is no range, and a known key is enough.
        if (record->count <= 0) continue;
        if (p.value < 0 || p.value >= record->count) {
            return "key " + std::to_string(p.key) + " value " + std::to_string(p.value) +
                   " is outside the range of item " + Hex8(id) + ": " +
                   RangeText(static_cast<uint32_t>(record->count),
                             MinimumNumber(static_cast<uint32_t>(record->minimum)), record->step);
        }
    }
    return "";
}

}  // namespace items32
