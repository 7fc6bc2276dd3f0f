#pragma once
// Files a command reads or writes, where '-' is standard input or output: whole reads with a
// size limit, and outputs replaced atomically (board/profile/file_io.h) or streamed to
// standard output, never as binary onto a terminal.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "board/profile/mapped_file.h"

namespace bsp::cli {

class Context;

inline bool IsStdio(const std::string& path) { return path == "-"; }
// "standard input" for '-', else the path.
std::string InputName(const std::string& path);

// The whole input of at most `limit` bytes; false with a message naming it.
bool ReadInput(const std::string& path, uint64_t limit, std::vector<uint8_t>& out,
               std::string& error);
// The whole of a large input (an image, a capsule) held in memory of its own: a file in one
// sized read into memory that is not zero-filled first (board::MappedFile), standard input as
// ReadInput reads it.
class InputBytes {
  public:
    bool Read(const std::string& path, uint64_t limit, std::string& error);
    std::span<uint8_t> Bytes() {
        return file_.Data() ? std::span<uint8_t>(file_.Data(), file_.Size()) : std::span(piped_);
    }

  private:
    board::MappedFile file_;
    std::vector<uint8_t> piped_;
};

// Replaces the file (force: also a read-only one) or writes standard output.
bool WriteOutput(Context& context, const std::string& path, std::span<const uint8_t> bytes,
                 bool force, std::string& error);

}  // namespace bsp::cli
