#pragma once
// NVRAM image files for `bsp nvram`: reading and replacing them, and the texts of statuses,
// GUIDs and names.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/nvram/flash_store.h"
#include "board/profile/file_lock.h"

namespace bsp::nvram {

// The locks a command holds on an image file for the whole of its work: the file's, and when
// the file is the flash image of a board state directory, the directory's too, so that a
// change made here and one made through the board never interleave.
struct ImageLock {
    board::FileLock directory;
    board::FileLock file;
};
bool LockImage(const std::string& path, board::LockMode mode, ImageLock& lock, std::string& error);

// A regular file of at most the flash size.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);
// Writes a temporary file in the same directory and renames it over the file path names;
// force replaces a read-only file.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string& error, bool force = false);

std::string StatusName(EFI_STATUS status);
std::string GuidText(const EFI_GUID& guid);
std::optional<EFI_GUID> ParseGuid(const std::string& text);
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace bsp::nvram
