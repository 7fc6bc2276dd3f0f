#pragma once
// Code the tool loads and runs in its own process on a person's word (--plugin, --image,
// BSP_ROMWRITER_PLUGIN): a library runs its constructors the moment it is loaded, so the file
// is checked before anything loads it, and loaded by its absolute path only (a bare name would
// go through the system's library search). Refused: anything but a regular file, a file owned
// by another user (root's are fine), and a file or a directory above it that others could
// replace (writable by group or others, unless a sticky directory).
#include <string>

namespace bsp::core {

// The absolute path to load, or empty with the reason in `error`.
std::string CheckLoadableFile(const std::string& path, std::string& error);

}  // namespace bsp::core
