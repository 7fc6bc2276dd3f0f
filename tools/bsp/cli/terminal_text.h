#pragma once
// Text from outside (variable names read from an image, messages that quote a file) on a
// terminal: control characters, bidirectional overrides and bytes that are not UTF-8 are shown
// as escapes (\n, \t, \x1b, \u202e), as ls and git do, so they cannot move the cursor, recolour
// the screen or hide text. JSON output keeps the text exact instead.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bsp::cli {

std::string Escaped(std::string_view text);
// The same in place: text that needs no escape is left as it is.
void Escape(std::string& text);
// The UTF-8 sequence at text[at]: its code point and length; length 0 for a byte that starts no
// valid sequence.
struct Utf8Char {
    uint32_t codePoint;
    size_t length;
};
Utf8Char DecodeUtf8(std::string_view text, size_t at);
// The columns text takes on a terminal (wide characters count two, combining marks none).
size_t DisplayWidth(std::string_view text);
// The longest prefix of text that fits in `columns`, cut at a character boundary.
std::string_view FitPrefix(std::string_view text, size_t columns);

}  // namespace bsp::cli
