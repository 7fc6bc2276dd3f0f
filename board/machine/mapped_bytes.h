#pragma once
// A byte array of fixed size at a fixed address whose pages can come from a file, copy on
// write: mapping a 16 MiB image costs no copy and no zero-filled memory, only the pages a
// command touches are read, and the pages it changes stay in memory until the file is brought
// up to date. Without a file the array is anonymous memory offered to the kernel for huge
// pages. Only a file the tool owns and holds locked is mapped; should another program cut it
// short all the same, touching the lost pages ends the process with a message saying so
// (not a bare SIGBUS).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace board {

// A change made to the array: `bytes` now stand at `offset`, or, when `bytes` is empty,
// `length` copies of `fill` (an erase).
struct ArrayChange {
    size_t offset = 0;
    size_t length = 0;
    std::vector<uint8_t> bytes;
    uint8_t fill = 0;
};

class MappedBytes {
  public:
    explicit MappedBytes(size_t size);  // zero-filled on first touch; throws std::bad_alloc
    ~MappedBytes();
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    uint8_t* Data() const { return bytes_; }
    size_t Size() const { return size_; }

    // Backs the array by the first size() bytes of the open file `fd`, privately: changes
    // never reach the file by themselves. The array keeps a descriptor of its own to compare
    // against. False with a message when the file cannot be mapped; the array is then
    // unchanged.
    bool MapFile(int fd, std::string& error);
    bool HasFile() const { return file_ >= 0; }
    // True when the array holds exactly the bytes of the file last mapped (false when none):
    // only pages this process has written are compared.
    bool MatchesFile() const;

    enum class CatchUp { kDone, kNotExplained, kFailed };
    // Brings the mapped file up to date by writing `changes` to `fd` (that file, opened for
    // writing) one after another, in their order, then flushing it: a process that dies
    // part-way leaves the file as the array was after some change, with at most the next one
    // cut short, as a power cut leaves a flash chip. Done only when the changes applied to
    // the file give exactly the array (nothing else changed it): kNotExplained, with nothing
    // written, when they do not; kFailed with a message when a write fails. SIGINT, SIGTERM
    // and SIGHUP wait until the writes are done.
    CatchUp WriteChanges(int fd, const std::vector<ArrayChange>& changes, std::string& error) const;

    // Every write WriteChanges makes goes through this when it is set (the bytes written, or
    // -1), so that a test can stop the process between or inside them.
    using FileWriter = int64_t (*)(int fd, const void* bytes, size_t length, uint64_t offset);
    static void SetFileWriterForTesting(FileWriter writer);

  private:
    // Runs of pages that may differ from the file, as [first, last) page indices.
    template <typename Visit>
    void ForEachWrittenRun(Visit visit) const;
    bool RunMatchesFile(size_t firstPage, size_t lastPage) const;
    bool ChangesExplainArray(const std::vector<ArrayChange>& changes) const;

    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0;  // bytes reserved (size rounded up to pages)
    int file_ = -1;
};

}  // namespace board
