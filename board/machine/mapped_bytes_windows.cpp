// The Windows form of MappedBytes: committed pages the system hands out zeroed, and a file's
// bytes read into them; with no page map to ask, the comparison with the file reads it whole.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "board/machine/mapped_bytes.h"

namespace board {

namespace {

constexpr size_t kPage = 4096;

// Reads up to `size` bytes from the start of `fd` into `into`; what the file lacks stays zero.
bool ReadFrom(int fd, uint8_t* into, size_t size) {
    if (_lseeki64(fd, 0, SEEK_SET) != 0) return false;
    for (size_t done = 0; done < size;) {
        const int n =
            _read(fd, into + done, static_cast<unsigned>(std::min<size_t>(size - done, 1u << 20)));
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return true;
}

MappedBytes::FileWriter g_writer = nullptr;

bool WriteAllAt(int fd, const uint8_t* bytes, size_t length, uint64_t offset) {
    if (g_writer) {
        for (size_t done = 0; done < length;) {
            const int64_t n = g_writer(fd, bytes + done, length - done, offset + done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return false;
    for (size_t done = 0; done < length;) {
        const int n = _write(fd, bytes + done,
                             static_cast<unsigned>(std::min<size_t>(length - done, 1u << 20)));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void Apply(const ArrayChange& c, uint8_t* into) {
    if (c.bytes.empty()) {
        std::memset(into + c.offset, c.fill, c.length);
    } else {
        std::memcpy(into + c.offset, c.bytes.data(), c.length);
    }
}

}  // namespace

void MappedBytes::SetFileWriterForTesting(FileWriter writer) { g_writer = writer; }

MappedBytes::MappedBytes(size_t size) : size_(size), mapped_((size + kPage - 1) / kPage * kPage) {
    if (mapped_ == 0) mapped_ = kPage;
    void* p = VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr) throw std::bad_alloc();
    bytes_ = static_cast<uint8_t*>(p);
}

MappedBytes::~MappedBytes() {
    VirtualFree(bytes_, 0, MEM_RELEASE);
    if (file_ >= 0) _close(file_);
}

bool MappedBytes::MapFile(int fd, std::string& error) {
    const int own = _dup(fd);
    if (own < 0) {
        error = std::string("cannot keep the file open: ") + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes(size_, 0);
    if (!ReadFrom(own, bytes.data(), size_)) {
        error = std::string("cannot read the file: ") + std::strerror(errno);
        _close(own);
        return false;
    }
    std::memcpy(bytes_, bytes.data(), size_);
    if (file_ >= 0) _close(file_);
    file_ = own;
    return true;
}

bool MappedBytes::MatchesFile() const {
    if (file_ < 0) return false;
    std::vector<uint8_t> bytes(size_, 0);
    return ReadFrom(file_, bytes.data(), size_) && std::memcmp(bytes.data(), bytes_, size_) == 0;
}

}  // namespace board

namespace board {

// With no page map to ask, the whole file is read to see that the changes explain the array.
MappedBytes::CatchUp MappedBytes::WriteChanges(int fd, const std::vector<ArrayChange>& changes,
                                               std::string& error) const {
    if (file_ < 0) return CatchUp::kNotExplained;
    std::vector<uint8_t> expected(size_, 0);
    if (!ReadFrom(file_, expected.data(), size_)) return CatchUp::kNotExplained;
    for (const ArrayChange& c : changes) {
        if (c.length > size_ || c.offset > size_ - c.length) return CatchUp::kNotExplained;
        Apply(c, expected.data());
    }
    if (std::memcmp(expected.data(), bytes_, size_) != 0) return CatchUp::kNotExplained;
    for (const ArrayChange& c : changes) {
        const std::vector<uint8_t> fill(c.bytes.empty() ? c.length : 0, c.fill);
        const uint8_t* bytes = c.bytes.empty() ? fill.data() : c.bytes.data();
        if (!WriteAllAt(fd, bytes, c.length, c.offset)) {
            error = std::string("cannot write the file: ") + std::strerror(errno);
            return CatchUp::kFailed;
        }
    }
    if (_commit(fd) != 0) {
        error = std::string("cannot write the file: ") + std::strerror(errno);
        return CatchUp::kFailed;
    }
    return CatchUp::kDone;
}

}  // namespace board
