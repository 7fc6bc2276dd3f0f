#pragma once
// Bytes typed as hexadecimal: "01 02 ff", "0102ff", "01:02:ff" or "0x0102ff" (spaces, colons
// and commas between bytes are ignored). Nullopt with the reason for anything else, so a typo
// never becomes a different value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bsp::core {

// The value of a hexadecimal digit (either case), -1 for any other character.
int HexDigit(char c);
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text, std::string& error);
// "0a0bff": bytes as one lower-case string, as JSON carries a value.
std::string HexString(const std::vector<uint8_t>& bytes);

}  // namespace bsp::core
