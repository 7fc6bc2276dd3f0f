#pragma once
// A regular file's bytes read into private memory, for inputs as large as the flash. The
// memory is mapped for them alone (in huge pages where the system offers them, so a 16 MiB
// input costs a copy and almost no page faults) and is writable; a change stays in this
// process. The bytes are a copy taken when the file is opened: a file that another program
// changes or cuts short afterwards changes nothing here (a mapping of the file itself would
// see the change, or fault on the missing pages). The same checks as ReadRegularFile come
// first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "board/machine/mapped_bytes.h"

namespace board {

class MappedFile {
  public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // The part of a file of `size` bytes that a reader needs.
    struct Part {
        uint64_t offset = 0;
        uint64_t length = 0;
    };
    using PartOf = Part (*)(uint64_t size);

    // False with the message ReadRegularFile would give, or why the file cannot be held. With
    // `partOf`, only that part of the file is read (clipped to the file) and the other bytes of
    // the array read as zeros: a reader that needs a few areas of a large file pays for those.
    bool Open(const std::filesystem::path& file, uint64_t maxBytes, std::string& error,
              PartOf partOf = nullptr);

    uint8_t* Data() const { return memory_ ? memory_->Data() : nullptr; }
    size_t Size() const { return size_; }

  private:
    // What `partOf` asks of a file of `size` bytes, within the file (all of it without one).
    static Part PartToRead(PartOf partOf, uint64_t size) {
        if (!partOf) return {0, size};
        Part part = partOf(size);
        part.offset = std::min(part.offset, size);
        part.length = std::min(part.length, size - part.offset);
        return part;
    }

    std::unique_ptr<MappedBytes> memory_;
    size_t size_ = 0;
};

}  // namespace board
