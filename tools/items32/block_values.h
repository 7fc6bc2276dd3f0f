#pragma once
// Items whose value is a block of data: the sub-records a get hands back, the pairs a set
// sends, and the checks a host makes before it sends a value.
//
// A block is a list of sub-records { key, current value, flags, default, minimum, step,
// count } of 32-bit words, ended by the word -1. A set sends { key, value } pairs ended by
// key -1. A value v of an item or a sub-record stands for minimum + v * step, where minimum
// holds a 24-bit signed number under a host code in its top byte.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contracts/item_types.h"

namespace items32 {

struct SubRecord {
    int32_t key, current, flags, defaultValue, minimum, step, count;
};

struct Pair {
    int32_t key;
    int32_t value;
};

// The sub-records of a block, up to its end marker or its last whole sub-record.
std::vector<SubRecord> DecodeSubRecords(const std::vector<int32_t>& words);
// The words a set sends: the pairs, then the end marker.
std::vector<int32_t> EncodePairs(const std::vector<Pair>& pairs);
// "KEY=VALUE" with decimal or 0x-prefixed numbers; VALUE may be negative in decimal.
std::optional<Pair> ParsePair(const std::string& text);

// Empty when the item takes the value, else why not (with the range or options it takes).
std::string CheckItemValue(const ITEM_INFO& info, uint32_t value);
// Empty when every pair's key is one of the block's sub-records and its value lies in that
// sub-record's range.
std::string CheckPairs(uint32_t id, const std::vector<SubRecord>& records,
                       const std::vector<Pair>& pairs);

// The number a 24-bit minimum field holds (the top byte is a code for the host).
int32_t MinimumNumber(uint32_t minimum);

}  // namespace items32
