#pragma once
// Reads the flat JSON objects a companion program writes, one per line: string, integer,
// null and array-of-strings values. Anything else is rejected.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bsp {

struct JsonValue {
    enum class Type { kNull, kString, kNumber, kArray } type = Type::kNull;
    std::string text;
    int64_t number = 0;
    std::vector<std::optional<std::string>> items;  // Array: null entries stay nullopt
};

using JsonObject = std::map<std::string, JsonValue>;

// Nullopt when the line is not one flat object of the supported values.
std::optional<JsonObject> ParseJsonLine(const std::string& line);

}  // namespace bsp
