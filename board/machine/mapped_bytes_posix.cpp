#include "board/machine/mapped_bytes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// Arrays backed by a file, for the SIGBUS handler: a fault inside one means that the file
// was cut short under it.
struct GuardedRange {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
};
GuardedRange g_guarded[8];

void OnBusError(int signal, siginfo_t* info, void*) {
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (const GuardedRange& r : g_guarded) {
        if (at >= r.begin.load() && at < r.end.load()) {
            static const char kMessage[] =
                "error: the board's flash image file was cut short by another program while "
                "this command used it; stopped without writing it\n";
            (void)!::write(2, kMessage, sizeof kMessage - 1);
            ::_exit(1);
        }
    }
    ::signal(signal, SIG_DFL);  // not ours: returning faults again, as it would have
}

void InstallBusErrorHandlerOnce() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    struct sigaction current {};
    if (::sigaction(SIGBUS, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction handler {};
    handler.sa_sigaction = OnBusError;
    handler.sa_flags = SA_SIGINFO;
    sigemptyset(&handler.sa_mask);
    ::sigaction(SIGBUS, &handler, nullptr);
}

void Guard(const uint8_t* bytes, size_t size) {
    InstallBusErrorHandlerOnce();
    const auto begin = reinterpret_cast<uintptr_t>(bytes);
    for (GuardedRange& r : g_guarded) {
        if (r.begin.load() == begin) return;
    }
    for (GuardedRange& r : g_guarded) {
        uintptr_t free = 0;
        if (r.begin.compare_exchange_strong(free, begin)) {
            r.end.store(begin + size);
            return;
        }
    }
}

void Unguard(const uint8_t* bytes) {
    for (GuardedRange& r : g_guarded) {
        if (r.begin.load() == reinterpret_cast<uintptr_t>(bytes)) {
            r.end.store(0);
            r.begin.store(0);
        }
    }
}

MappedBytes::FileWriter g_writer = nullptr;

int64_t Pwrite(int fd, const void* bytes, size_t length, uint64_t offset) {
    if (g_writer) return g_writer(fd, bytes, length, offset);
    return ::pwrite(fd, bytes, length, static_cast<off_t>(offset));
}

bool WriteAllAt(int fd, const uint8_t* bytes, size_t length, uint64_t offset) {
    for (size_t done = 0; done < length;) {
        const int64_t n = Pwrite(fd, bytes + done, length - done, offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteChange(int fd, const ArrayChange& c) {
    if (!c.bytes.empty()) return WriteAllAt(fd, c.bytes.data(), c.bytes.size(), c.offset);
    std::vector<uint8_t> fill(std::min<size_t>(c.length, kPage), c.fill);
    for (size_t done = 0; done < c.length; done += fill.size()) {
        if (!WriteAllAt(fd, fill.data(), std::min(fill.size(), c.length - done), c.offset + done))
            return false;
    }
    return true;
}

// SIGINT, SIGTERM and SIGHUP held back for its lifetime.
class TerminationDeferred {
  public:
    TerminationDeferred() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
        ::sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~TerminationDeferred() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

  private:
    sigset_t previous_;
};

}  // namespace

void MappedBytes::SetFileWriterForTesting(FileWriter writer) { g_writer = writer; }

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
    if (file_ >= 0) Unguard(bytes_);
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
    Guard(bytes_, mapped_);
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

namespace board {

bool MappedBytes::ChangesExplainArray(const std::vector<ArrayChange>& changes) const {
    const size_t pages = mapped_ / kPage;
    std::vector<uint8_t> touched(pages, 0);
    ForEachWrittenRun([&](size_t first, size_t last) {
        std::fill(touched.begin() + first, touched.begin() + last, 1);
        return true;
    });
    for (const ArrayChange& c : changes) {
        if (c.length > size_ || c.offset > size_ - c.length) return false;
        if (c.length == 0) continue;
        for (size_t p = c.offset / kPage; p <= (c.offset + c.length - 1) / kPage; ++p) touched[p] = 1;
    }
    // The file's bytes of every page touched, then the changes on them in their order.
    constexpr size_t kNone = ~size_t{0};
    std::vector<size_t> slot(pages, kNone);
    size_t slots = 0;
    for (size_t p = 0; p < pages; ++p) {
        if (touched[p]) slot[p] = slots++;
    }
    std::vector<uint8_t> expected(slots * kPage);
    for (size_t p = 0; p < pages; ++p) {
        if (slot[p] == kNone) continue;
        const size_t length = std::min(kPage, size_ - p * kPage);
        uint8_t* into = expected.data() + slot[p] * kPage;
        for (size_t done = 0; done < length;) {
            const ssize_t n = ::pread(file_, into + done, length - done,
                                      static_cast<off_t>(p * kPage + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
    }
    for (const ArrayChange& c : changes) {
        for (size_t at = c.offset; at < c.offset + c.length;) {
            const size_t page = at / kPage;
            const size_t n = std::min(c.offset + c.length, (page + 1) * kPage) - at;
            uint8_t* into = expected.data() + slot[page] * kPage + at % kPage;
            if (c.bytes.empty()) {
                std::memset(into, c.fill, n);
            } else {
                std::memcpy(into, c.bytes.data() + (at - c.offset), n);
            }
            at += n;
        }
    }
    for (size_t p = 0; p < pages; ++p) {
        if (slot[p] == kNone) continue;
        const size_t length = std::min(kPage, size_ - p * kPage);
        if (std::memcmp(expected.data() + slot[p] * kPage, bytes_ + p * kPage, length) != 0)
            return false;
    }
    return true;
}

MappedBytes::CatchUp MappedBytes::WriteChanges(int fd, const std::vector<ArrayChange>& changes,
                                               std::string& error) const {
    if (file_ < 0 || !ChangesExplainArray(changes)) return CatchUp::kNotExplained;
    TerminationDeferred finishFirst;
    for (const ArrayChange& c : changes) {
        if (!WriteChange(fd, c)) {
            error = std::string("cannot write the file: ") + std::strerror(errno);
            return CatchUp::kFailed;
        }
    }
    if (::fdatasync(fd) != 0) {
        error = std::string("cannot write the file: ") + std::strerror(errno);
        return CatchUp::kFailed;
    }
    return CatchUp::kDone;
}

}  // namespace board
