#pragma once
// The one JSON form of bsp's results (and of the page's answers): nlohmann::ordered_json, keys
// in snake_case in the order the core gives them, numbers as numbers (signed ones signed),
// statuses by name, and ids as the same hex strings the tables show (Hex below), so a table
// and its JSON can be compared by eye.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace bsp::cli {

using Json = nlohmann::ordered_json;

// "0x1F" (digits: at least that many hex digits, upper case as the tables print them).
std::string Hex(uint64_t value, int digits = 0);
// One line of compact JSON; text that is not UTF-8 (which the core never hands over) is
// replaced rather than aborting the output.
std::string JsonText(const Json& document);

}  // namespace bsp::cli
