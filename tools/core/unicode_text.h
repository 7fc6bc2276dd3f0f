#pragma once
// Variable names between the UTF-8 a person types and the UCS-2/UTF-16 the firmware stores.
// Input is checked strictly: a name that is not valid UTF-8 (a stray byte, an overlong form, a
// surrogate, a NUL) or holds a character beyond UCS-2 (U+10000 and up) is refused, never
// stored as a different name. Names read from an image are
// taken as they are; one that is not valid UTF-16 is marked so, and shown with escapes.
#include <optional>
#include <string>
#include <string_view>

namespace bsp::core {

std::optional<std::u16string> Utf8ToUtf16(std::string_view text, std::string& error);
bool IsValidUtf16(std::u16string_view text);
// Valid UTF-8 for any input: a lone surrogate becomes the text "\udXXX".
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace bsp::core
