#pragma once
// NVRAM image files for `bsp nvram`: reading and replacing them, and the texts of statuses,
// GUIDs and names.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/nvram/flash_store.h"

namespace bsp::nvram {

bool ReadFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);
// Writes a temporary file in the same directory and renames it over path.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string& error);

std::string StatusName(EFI_STATUS status);
std::string GuidText(const EFI_GUID& guid);
std::optional<EFI_GUID> ParseGuid(const std::string& text);
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace bsp::nvram
