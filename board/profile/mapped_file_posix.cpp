/*
 * Reads a regular file, or one part of it, into private memory. Open first drops what it held,
 * then allocates the file's whole size and reads the part at its own offset, so a position in the
 * array equals the position in the file.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "board/profile/file_io.h"
#include "board/profile/mapped_file.h"
#include "board/profile/posix_files.h"

namespace board {

bool MappedFile::Open(const std::filesystem::path& file, uint64_t maxBytes, std::string& error,
                      PartOf partOf) {
    memory_.reset();
    size_ = 0;
    uint64_t size = 0;
    const int fd = OpenRegularFile(file, maxBytes, size, error);
    if (fd < 0) return false;
    const Part part = PartToRead(partOf, size);
    bool ok = true;
    // An empty file succeeds without memory: Data() is null and Size() is 0.
    if (size > 0) {
        try {
            memory_ = std::make_unique<MappedBytes>(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            error = "cannot read " + file.string() + ": out of memory";
            ok = false;
        }
#ifdef MADV_NOHUGEPAGE
        // A part has pages of its own to fault in, not the huge pages around it to clear.
        if (ok && part.length < size) ::madvise(memory_->Data(), size, MADV_NOHUGEPAGE);
#endif
        // After a failed allocation memory_ is null, so ok must be tested first.
        ok = ok && ReadOpenFile(fd, file, memory_->Data() + part.offset,
                                static_cast<size_t>(part.length), error, part.offset);
    }
    ::close(fd);
    if (!ok) {
        memory_.reset();
        return false;
    }
    size_ = static_cast<size_t>(size);
    return true;
}

}  // namespace board
