#pragma once
// One writer at a time for a board state directory or an image file: a command that changes
// one holds an exclusive lock on it for the whole of its work, a command that only reads holds
// a shared one. A lock that is not free within the wait time is an error that names the
// process holding it. Locks are advisory (flock), so they bind the tools, not other programs.
#include <chrono>
#include <filesystem>
#include <string>

namespace board {

enum class LockMode { kShared, kExclusive };

class FileLock {
  public:
    FileLock() = default;
    ~FileLock() { Release(); }
    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&& other) noexcept {
        if (this != &other) {
            Release();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Locks the file or directory `path` (which must exist), waiting at most `wait`. A path
    // that is replaced while the lock is awaited (an atomic rewrite renames a new file over
    // it) is locked again under its new identity. False with a message when the wait ends.
    bool Acquire(const std::filesystem::path& path, LockMode mode, std::chrono::milliseconds wait,
                 std::string& error);
    // The same, waiting as long as LockWait() says; false when BSP_LOCK_WAIT is malformed.
    bool Acquire(const std::filesystem::path& path, LockMode mode, std::string& error);
    // Locks the open file or directory `fd` itself (the lock keeps a descriptor of its own),
    // waiting as long as LockWait() says; `name` is the path for messages.
    bool AcquireOpen(int fd, const std::filesystem::path& name, LockMode mode, std::string& error);
    void Release();
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// How long a command waits for a lock: $BSP_LOCK_WAIT seconds (a decimal number from 0 to
// 86400), else 10 s. False with a message saying what is wrong when the variable holds
// anything else (a sign, an exponent, "nan"), rather than quietly waiting some other time.
bool LockWait(std::chrono::milliseconds& wait, std::string& error);
bool ParseLockWait(const char* text, std::chrono::milliseconds& wait, std::string& error);

// The process holding a lock on `path`, as "process PID (NAME)", or empty when unknown.
std::string LockHolder(const std::filesystem::path& path);

}  // namespace board
