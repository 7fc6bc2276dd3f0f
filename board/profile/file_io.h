#pragma once
// Whole-file reads and crash-safe whole-file writes, shared by the state directory and the
// tools that change image files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace board {

// Writes `data` to a temporary file beside `target`, flushes it to disk and renames it over
// the target, so a reader sees either the old or the new file, never a half-written one.
// Returns an empty string on success, else a message naming the file.
std::string writeFileAtomically(const std::filesystem::path& target, const void* data, size_t size);
inline std::string writeFileAtomically(const std::filesystem::path& target,
                                       const std::vector<uint8_t>& bytes) {
    return writeFileAtomically(target, bytes.data(), bytes.size());
}

// The whole file; false when it cannot be opened or read.
bool readWholeFile(const std::filesystem::path& file, std::vector<uint8_t>& out);

}  // namespace board
