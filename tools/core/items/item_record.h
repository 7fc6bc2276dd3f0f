#pragma once
// One item as the provider describes it, and one answer of its get or set callback.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bsp::core {

struct ItemInfo {
    uint32_t id = 0;
    std::optional<std::string> name;  // none for group roots
    uint32_t flags = 0;
    int32_t defaultValue = 0;
    uint32_t minimum = 0;  // low 24 bits: the number; top byte: a code for the host
    uint32_t step = 0;
    uint32_t count = 0;
    // The names of a list item's options by value; an absent entry is not offered.
    std::optional<std::vector<std::optional<std::string>>> optionNames;
    int32_t rangeLow = 0;  // a monitored reading's range
    int32_t rangeHigh = 0;

    uint8_t Group() const { return static_cast<uint8_t>(id >> 24); }
    bool IsGroupRoot() const { return (id & 0xFFFFFF) == 0x0600A0; }
};

// The signed number a 24-bit minimum field holds.
int32_t MinimumNumber(uint32_t minimum);

struct ItemAnswer {
    int32_t status = -1;
    uint32_t value = 0;
    std::optional<std::vector<int32_t>> block;  // the words an item whose value is a block wrote
    std::vector<std::string> trace;             // the provider's lines during this call

    bool Ok() const;
    bool IsDefault() const;
};

// "ok", "no_answer", "failed", "unsupported", "data_too_small", "out_of_range", or the code in
// hexadecimal; the default mark of 0x21 is IsDefault().
std::string StatusName(int32_t status);
// What a person reads: "ok", "ok (default)", "no answer", "out of range"...
std::string StatusWords(int32_t status);
bool StatusOk(int32_t status);

// "0x%08X", the form tables and JSON show ids in.
std::string IdText(uint32_t id);
// "0x1F", with at least `digits` digits.
std::string HexText(uint32_t value, int digits = 0);

}  // namespace bsp::core
