#pragma once
// bsp's side of the wire to the companion (tools/common/items_wire.h): the call lines it
// writes and a strict reader of the lines it gets back. Nothing the companion writes is taken
// on trust: a line is one JSON object of the documented form, every number lies in the range
// of its field, every text is valid UTF-8 without NUL characters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/core/items/item_record.h"

namespace bsp::core {

struct CompanionLine {
    enum class Kind { kReady, kAnswer, kTrace, kError, kSaved };
    Kind kind = Kind::kError;
    std::vector<ItemInfo> items;  // kReady
    ItemAnswer answer;            // kAnswer (its trace is gathered by the session)
    std::string text;             // kTrace: the line; kError: the message
};

// Nothing, with why in `error`, for a line that is not one of the companion's.
std::optional<CompanionLine> ReadCompanionLine(std::string_view line, std::string& error);

std::string GetCall(uint32_t id, uint32_t input);
std::string SetCall(uint32_t id, uint32_t value, uint32_t operation);
std::string SetBlockCall(uint32_t id, const std::vector<int32_t>& words, uint32_t operation);
std::string FinishCall();

// The start of an untrusted text as a JSON string: short, valid UTF-8, control characters
// escaped, safe to print anywhere.
std::string Excerpt(std::string_view text);

}  // namespace bsp::core
