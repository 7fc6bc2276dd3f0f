/*
 * Maps a checked regular file copy-on-write. Open drops the old mapping first, so a failed call
 * leaves the object empty, and it closes the descriptor at the end because a mapping does not need
 * it.
 */
#include "board/profile/mapped_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "board/profile/file_io.h"

namespace board {

MappedFile::~MappedFile() {
    if (bytes_) ::munmap(bytes_, size_);
}

bool MappedFile::Open(const std::filesystem::path& file, uint64_t maxBytes, std::string& error) {
    if (bytes_) ::munmap(bytes_, size_);
    bytes_ = nullptr;
    size_ = 0;
    uint64_t size = 0;
    const int fd = OpenRegularFile(file, maxBytes, size, error);
    if (fd < 0) return false;
    // mmap refuses a length of zero, so an empty file succeeds with null Data and zero Size.
    if (size > 0) {
        void* p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE,
                         fd, 0);
        if (p == MAP_FAILED) {
            error = "cannot read " + file.string() + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        bytes_ = static_cast<uint8_t*>(p);
        size_ = static_cast<size_t>(size);
    }
    ::close(fd);
    return true;
}

}  // namespace board
