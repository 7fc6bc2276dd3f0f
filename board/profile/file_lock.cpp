#include "board/profile/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace board {

namespace {

constexpr std::chrono::milliseconds kPollInterval{5};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string ProcessName(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The process holding a lock on the file `st` describes, or empty when unknown.
std::string HolderOf(const struct stat& st) {
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    // Lines as "1: FLOCK  ADVISORY  WRITE 1234 fe:00:408224 0 EOF".
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos) continue;  // a waiter, not a holder
        std::istringstream words(line);
        std::string number, kind, advisory, access, pid, file;
        words >> number >> kind >> advisory >> access >> pid >> file;
        if (kind != "FLOCK" || file != id) continue;
        const std::string name = ProcessName(pid);
        return "process " + pid + (name.empty() ? "" : " (" + name + ")");
    }
    return {};
}

std::string GaveUp(const std::filesystem::path& path, const struct stat* st,
                   std::chrono::milliseconds wait) {
    const std::string holder = st ? HolderOf(*st) : std::string();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", std::chrono::duration<double>(wait).count());
    return path.string() + " is in use by " +
           (holder.empty() ? std::string("another command") : holder) + "; gave up after " +
           seconds + " s (BSP_LOCK_WAIT sets the wait)";
}

// One try at the lock on `fd`: 1 taken, 0 held by another, -1 failed (errno says why).
int TryLock(int fd, LockMode mode) {
    const int operation = (mode == LockMode::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (::flock(fd, operation) == 0) return 1;
    return errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

}  // namespace

void FileLock::Release() {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops the lock
    fd_ = -1;
}

bool FileLock::Acquire(const std::filesystem::path& path, LockMode mode, std::string& error) {
    std::chrono::milliseconds wait{};
    return LockWait(wait, error) && Acquire(path, mode, wait, error);
}

bool FileLock::Acquire(const std::filesystem::path& path, LockMode mode,
                       std::chrono::milliseconds wait, std::string& error) {
    Release();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    int fd = -1;
    for (;;) {
        if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot lock " + path.string() + ": " + std::strerror(errno);
            return false;
        }
        const int taken = TryLock(fd, mode);
        const int reason = errno;
        if (taken > 0) {
            struct stat held, now;
            if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 &&
                SameFile(held, now)) {
                fd_ = fd;
                return true;
            }
            // Replaced while we waited (a writer renamed a new file over it): the lock on the
            // old file guards nothing, so the new one is opened and locked.
            ::close(fd);
            fd = -1;
            continue;
        }
        if (taken < 0 || std::chrono::steady_clock::now() >= deadline) {
            struct stat st {};
            error = taken < 0 ? "cannot lock " + path.string() + ": " + std::strerror(reason)
                              : GaveUp(path, ::fstat(fd, &st) == 0 ? &st : nullptr, wait);
            ::close(fd);
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

bool FileLock::AcquireOpen(int fd, const std::filesystem::path& name, LockMode mode,
                           std::string& error) {
    Release();
    std::chrono::milliseconds wait{};
    if (!LockWait(wait, error)) return false;
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        error = "cannot lock " + name.string() + ": " + std::strerror(errno);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const int taken = TryLock(own, mode);
        if (taken > 0) {
            fd_ = own;
            return true;
        }
        if (taken < 0 || std::chrono::steady_clock::now() >= deadline) {
            struct stat st {};
            error = taken < 0 ? "cannot lock " + name.string() + ": " + std::strerror(errno)
                              : GaveUp(name, ::fstat(own, &st) == 0 ? &st : nullptr, wait);
            ::close(own);
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

std::string LockHolder(const std::filesystem::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {};
    return HolderOf(st);
}

}  // namespace board
