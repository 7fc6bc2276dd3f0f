#pragma once
// Base64 (RFC 4648, standard alphabet, padded), the form a JSON body carries a file in.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace bsp::serve {

// Nothing for text that is not canonical padded base64.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);

}  // namespace bsp::serve
