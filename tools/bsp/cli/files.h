#pragma once
// Files a command reads or writes, where '-' is standard input or output: whole reads with a
// size limit, and outputs replaced atomically (board/profile/file_io.h) or streamed to
// standard output, never as binary onto a terminal.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bsp::cli {

class Context;

inline bool IsStdio(const std::string& path) { return path == "-"; }
// "standard input" for '-', else the path.
std::string InputName(const std::string& path);

// The whole input of at most `limit` bytes; false with a message naming it.
bool ReadInput(const std::string& path, uint64_t limit, std::vector<uint8_t>& out,
               std::string& error);
// Replaces the file (force: also a read-only one) or writes standard output.
bool WriteOutput(Context& context, const std::string& path, std::span<const uint8_t> bytes,
                 bool force, std::string& error);

}  // namespace bsp::cli
