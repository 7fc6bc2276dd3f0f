#pragma once
// Standard output as the frame writes it: every result goes through one writer that remembers
// the first failure, so a full disk or an I/O error ends the command as a failure with a
// message, and a reader that went away (EPIPE) ends it quietly, as for any Unix filter.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bsp::cli {

class Output {
  public:
    // Writes raw bytes; false once any write has failed (later writes are dropped).
    bool Write(std::string_view bytes);
    bool Write(const uint8_t* bytes, size_t size);
    // Flushes; false when this or an earlier write failed.
    bool Flush();
    bool Failed() const { return error_ != 0; }
    bool ReaderGone() const;  // the failure was EPIPE
    int Errno() const { return error_; }
    // Whether standard output is a terminal.
    static bool IsTerminal();

  private:
    void Note(int error);
    int error_ = 0;
};

// The process's standard output.
Output& Stdout();

}  // namespace bsp::cli
