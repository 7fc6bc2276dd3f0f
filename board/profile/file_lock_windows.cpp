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

}  // namespace

void FileLock::Release() {
    if (fd_ >= 0) _close(fd_);
    fd_ = -1;
}

bool FileLock::Acquire(const std::filesystem::path& path, LockMode mode,
                       std::chrono::milliseconds wait, std::string& error) {
    Release();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot lock " + path.string() + ": " + SystemReason(GetLastError());
        return false;
    }
    const DWORD flags =
        (mode == LockMode::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        OVERLAPPED at{};
        if (LockFileEx(file, flags, 0, 1, 0, &at)) break;
        const DWORD reason = GetLastError();
        if (reason != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() >= deadline) {
            CloseHandle(file);
            error = reason == ERROR_LOCK_VIOLATION
                        ? path.string() + " is in use by another command; gave up waiting"
                        : "cannot lock " + path.string() + ": " + SystemReason(reason);
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY);
    if (fd_ < 0) {
        CloseHandle(file);
        error = "cannot lock " + path.string() + ": no descriptor for its handle";
        return false;
    }
    return true;
}

std::string LockHolder(const std::filesystem::path&) { return {}; }

}  // namespace board
