// The Windows form of MappedFile: the file read into memory of its own, with the same checks.
#include <io.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "board/profile/file_io.h"
#include "board/profile/mapped_file.h"

namespace board {

MappedFile::~MappedFile() { delete[] bytes_; }

bool MappedFile::Open(const std::filesystem::path& file, uint64_t maxBytes, std::string& error) {
    delete[] bytes_;
    bytes_ = nullptr;
    size_ = 0;
    std::vector<uint8_t> bytes;
    if (!ReadRegularFile(file, maxBytes, bytes, error)) return false;
    if (!bytes.empty()) {
        bytes_ = new uint8_t[bytes.size()];
        std::memcpy(bytes_, bytes.data(), bytes.size());
        size_ = bytes.size();
    }
    return true;
}

}  // namespace board
