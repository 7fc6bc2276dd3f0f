#include "board/machine/mapped_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace board {

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kHugePage = size_t{2} << 20;

// /proc/self/pagemap: one 64-bit entry per virtual page.
constexpr uint64_t kPresent = uint64_t{1} << 63;
constexpr uint64_t kSwapped = uint64_t{1} << 62;
constexpr uint64_t kFilePage = uint64_t{1} << 61;

// A page holds the file's bytes when it was never touched or is still the file's own page; a
// page written to became an anonymous copy (and may since have been swapped out).
bool MayDifferFromFile(uint64_t entry) {
    if ((entry & (kPresent | kSwapped)) == 0) return false;
    return (entry & kPresent) == 0 || (entry & kFilePage) == 0;
}

}  // namespace

MappedBytes::MappedBytes(size_t size)
    : size_(size), mapped_((size + kPage - 1) / kPage * kPage) {
    if (mapped_ == 0) mapped_ = kPage;
    // Aligned to a huge page, so that the kernel can back the array with huge pages: the slack
    // reserved around it for the alignment is given back at once.
    const size_t reserved = mapped_ + kHugePage;
    void* p = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<uint8_t*>(p);
    auto* aligned = reinterpret_cast<uint8_t*>(
        (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) / kHugePage * kHugePage);
    if (aligned > start) ::munmap(start, static_cast<size_t>(aligned - start));
    const size_t after = static_cast<size_t>(start + reserved - (aligned + mapped_));
    if (after > 0) ::munmap(aligned + mapped_, after);
#ifdef MADV_HUGEPAGE
    ::madvise(aligned, mapped_, MADV_HUGEPAGE);  // advice only: without it the pages are small
#endif
    bytes_ = aligned;
}

MappedBytes::~MappedBytes() {
    ::munmap(bytes_, mapped_);
    if (file_ >= 0) ::close(file_);
}

bool MappedBytes::MapFile(int fd, std::string& error) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        error = std::string("cannot keep the file open: ") + std::strerror(errno);
        return false;
    }
    // MAP_FIXED replaces the pages in place, so every pointer into the array stays valid.
    void* p = ::mmap(bytes_, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, own, 0);
    if (p == MAP_FAILED) {
        error = std::string("cannot map the file: ") + std::strerror(errno);
        ::close(own);
        return false;
    }
    if (file_ >= 0) ::close(file_);
    file_ = own;
    return true;
}

template <typename Visit>
void MappedBytes::ForEachWrittenRun(Visit visit) const {
    const size_t pages = mapped_ / kPage;
    const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    std::vector<uint64_t> entries(pages);
    const size_t wanted = pages * sizeof(uint64_t);
    const off_t at = static_cast<off_t>(reinterpret_cast<uintptr_t>(bytes_) / kPage * sizeof(uint64_t));
    const bool known = pagemap >= 0 && ::pread(pagemap, entries.data(), wanted, at) ==
                                           static_cast<ssize_t>(wanted);
    if (pagemap >= 0) ::close(pagemap);
    if (!known) {
        visit(size_t{0}, pages);  // no page map: every page may differ
        return;
    }
    for (size_t i = 0; i < pages;) {
        if (!MayDifferFromFile(entries[i])) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < pages && MayDifferFromFile(entries[end])) ++end;
        if (!visit(i, end)) return;
        i = end;
    }
}

bool MappedBytes::RunMatchesFile(size_t firstPage, size_t lastPage) const {
    std::vector<uint8_t> piece(size_t{64} * kPage);
    const size_t end = std::min(lastPage * kPage, size_);
    for (size_t at = firstPage * kPage; at < end;) {
        const size_t want = std::min(piece.size(), end - at);
        const ssize_t n = ::pread(file_, piece.data(), want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || std::memcmp(piece.data(), bytes_ + at, static_cast<size_t>(n)) != 0)
            return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

bool MappedBytes::MatchesFile() const {
    if (file_ < 0) return false;
    bool same = true;
    ForEachWrittenRun([&](size_t first, size_t last) {
        same = RunMatchesFile(first, last);
        return same;
    });
    return same;
}

}  // namespace board
