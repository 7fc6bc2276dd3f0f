/*
 * Takes a flock on a path by polling, and finds out which process stands in the way when the wait
 * runs out. Acquire opens the path afresh on each try, and a lock counts only if the path still
 * leads to the inode that was locked. The open descriptor in fd_ is the lock itself, so keeping
 * the lock means keeping it open. LockHolder looks up the path's device and inode in /proc/locks,
 * and Acquire calls it just for the text of its timeout message.
 */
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

}  // namespace

void FileLock::Release() {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops the lock
    fd_ = -1;
}

bool FileLock::Acquire(const std::filesystem::path& path, LockMode mode,
                       std::chrono::milliseconds wait, std::string& error) {
    Release();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const int operation = (mode == LockMode::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    for (;;) {
        // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; O_CLOEXEC keeps the
        // descriptor, and the lock with it, out of programs started by exec.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot lock " + path.string() + ": " + std::strerror(errno);
            return false;
        }
        if (::flock(fd, operation) == 0) {
            // A rename between open and flock leaves the lock on an inode the path no longer
            // names, where it would exclude nobody. If the path is gone altogether, stat fails and
            // the next open reports it.
            struct stat held, now;
            if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 &&
                SameFile(held, now)) {
                fd_ = fd;
                return true;
            }
            ::close(fd);  // replaced while we waited: lock the new file
            continue;
        }
        // Saved first because close may overwrite errno.
        const int reason = errno;
        ::close(fd);
        if (reason != EWOULDBLOCK && reason != EINTR) {
            error = "cannot lock " + path.string() + ": " + std::strerror(reason);
            return false;
        }
        // Checked after a try, so a wait of zero still makes one attempt.
        if (std::chrono::steady_clock::now() >= deadline) {
            const std::string holder = LockHolder(path);
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f",
                          std::chrono::duration<double>(wait).count());
            error = path.string() + " is in use by " +
                    (holder.empty() ? std::string("another command") : holder) +
                    "; gave up after " + seconds + " s (BSP_LOCK_WAIT sets the wait)";
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

std::string LockHolder(const std::filesystem::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {};
    // The kernel prints the device in hexadecimal and the inode in decimal: major 0xfe, minor 0
    // and inode 408224 give "fe:00:408224".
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

}  // namespace board
