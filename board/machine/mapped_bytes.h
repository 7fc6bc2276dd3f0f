#pragma once
// A byte array of fixed size at a fixed address whose pages can come from a file, copy on
// write: mapping a 16 MiB image costs no copy and no zero-filled memory, only the pages a
// command touches are read, and the pages it changes stay in memory until it writes the file.
// Without a file the array is anonymous memory offered to the kernel for huge pages.
#include <cstddef>
#include <cstdint>
#include <string>

namespace board {

class MappedBytes {
  public:
    explicit MappedBytes(size_t size);  // zero-filled on first touch; throws std::bad_alloc
    ~MappedBytes();
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    uint8_t* Data() const { return bytes_; }
    size_t Size() const { return size_; }

    // Backs the array by the first size() bytes of the open file `fd`, privately: changes
    // never reach the file. The array keeps a descriptor of its own to compare against. False
    // with a message when the file cannot be mapped; the array is then unchanged.
    bool MapFile(int fd, std::string& error);
    // True when the array holds exactly the bytes of the file last mapped (false when none):
    // only pages this process has written are compared.
    bool MatchesFile() const;

  private:
    // Runs of pages that may differ from the file, as [first, last) page indices.
    template <typename Visit>
    void ForEachWrittenRun(Visit visit) const;
    bool RunMatchesFile(size_t firstPage, size_t lastPage) const;

    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0;  // bytes reserved (size rounded up to pages)
    int file_ = -1;
};

}  // namespace board
