#pragma once
// A regular file's bytes mapped privately, for inputs as large as the flash: pages are read
// from the page cache as they are touched, with no zero-filled buffer and no copy, and a write
// changes only this process's copy. The same checks as ReadRegularFile come first.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace board {

class MappedFile {
  public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // False with the message ReadRegularFile would give, or why the file cannot be mapped.
    bool Open(const std::filesystem::path& file, uint64_t maxBytes, std::string& error);

    uint8_t* Data() const { return bytes_; }
    size_t Size() const { return size_; }

  private:
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
};

}  // namespace board
