// The Windows form of MappedFile: the file read into memory of its own, with the same checks.
#include <io.h>

#include <cstring>
#include <new>
#include <vector>

#include "board/profile/file_io.h"
#include "board/profile/mapped_file.h"

namespace board {

bool MappedFile::Open(const std::filesystem::path& file, uint64_t maxBytes, std::string& error,
                      PartOf partOf) {
    memory_.reset();
    size_ = 0;
    std::vector<uint8_t> bytes;
    if (!ReadRegularFile(file, maxBytes, bytes, error)) return false;
    if (!bytes.empty()) {
        try {
            memory_ = std::make_unique<MappedBytes>(bytes.size());
        } catch (const std::bad_alloc&) {
            error = "cannot read " + file.string() + ": out of memory";
            return false;
        }
        const Part part = PartToRead(partOf, bytes.size());
        // Read whole here, but holding only the part, as the POSIX form does.
        std::memcpy(memory_->Data() + part.offset, bytes.data() + part.offset, part.length);
        size_ = bytes.size();
    }
    return true;
}

}  // namespace board
