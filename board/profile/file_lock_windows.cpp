// FileLock with the Windows byte-range lock on the file's first byte. The handle is kept as a
// C runtime descriptor, so the header is the same on both platforms; closing it drops the
// lock. Windows locks no directories this way, and it does not tell who holds a lock.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <thread>

#include "board/profile/file_lock.h"

namespace board {

namespace {

constexpr std::chrono::milliseconds kPollInterval{5};

std::string SystemReason(DWORD code) { return "error " + std::to_string(code); }

HANDLE OpenForLock(const std::filesystem::path& path) {
    return CreateFileW(path.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// True when the handle and the path name the same file (the path was not replaced).
bool StillNamedBy(HANDLE held, const std::filesystem::path& path) {
    HANDLE now = OpenForLock(path);
    if (now == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    const bool same = GetFileInformationByHandle(held, &a) && GetFileInformationByHandle(now, &b) &&
                      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                      a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(now);
    return same;
}

// One try: 1 taken, 0 held by another, -1 failed with `reason`.
int TryLock(HANDLE file, LockMode mode, DWORD& reason) {
    const DWORD flags =
        (mode == LockMode::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
    OVERLAPPED at{};
    if (LockFileEx(file, flags, 0, 1, 0, &at)) return 1;
    reason = GetLastError();
    return reason == ERROR_LOCK_VIOLATION ? 0 : -1;
}

}  // namespace

void FileLock::Release() {
    if (fd_ >= 0) _close(fd_);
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
    for (;;) {
        HANDLE file = OpenForLock(path);
        if (file == INVALID_HANDLE_VALUE) {
            error = "cannot lock " + path.string() + ": " + SystemReason(GetLastError());
            return false;
        }
        DWORD reason = 0;
        const int taken = TryLock(file, mode, reason);
        if (taken > 0 && !StillNamedBy(file, path)) {
            CloseHandle(file);  // replaced while we waited: lock the new file
            continue;
        }
        if (taken > 0) {
            fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY);
            if (fd_ >= 0) return true;
            error = "cannot lock " + path.string() + ": no descriptor for its handle";
        } else if (taken < 0) {
            error = "cannot lock " + path.string() + ": " + SystemReason(reason);
        } else if (std::chrono::steady_clock::now() >= deadline) {
            error = path.string() + " is in use by another command; gave up waiting";
        } else {
            CloseHandle(file);
            std::this_thread::sleep_for(kPollInterval);
            continue;
        }
        CloseHandle(file);
        return false;
    }
}

bool FileLock::AcquireOpen(int fd, const std::filesystem::path& name, LockMode mode,
                           std::string& error) {
    (void)fd;  // a descriptor of a directory cannot be locked here: lock it by its path
    return Acquire(name, mode, error);
}

std::string LockHolder(const std::filesystem::path&) { return {}; }

}  // namespace board
