#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "board/profile/temporary_file.h"

namespace board {

namespace {

constexpr const char* kMarker = ".tmp-";
constexpr size_t kRandomLetters = 6;
// A temporary's name stays within NAME_MAX however long its target's name is.
constexpr size_t kLongestTargetPart = 200;

// The temporaries a signal handler removes: a directory descriptor and a name per slot, the
// descriptor stored last so that a handler never sees half a slot.
struct Slot {
    std::atomic<int> dirFd{-1};
    char name[256];
};
constexpr int kSlots = 16;
Slot g_slots[kSlots];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveRegisteredAndDie(int signal) {
    for (Slot& s : g_slots) {
        const int dir = s.dirFd.load();
        if (dir >= 0) ::unlinkat(dir, s.name, 0);
    }
    // The handler was reset on entry: raised again, the signal ends the process as it would have.
    ::raise(signal);
}

// Handlers go only where the signal would end the process (an ignored or caught signal is
// the program's own choice), and only while a temporary exists: a program that sets its own
// handlers later (a filesystem loop that unmounts on SIGTERM) finds the defaults again.
int g_registered = 0;
bool g_ours[sizeof kSignals / sizeof kSignals[0]] = {};

void HoldHandlers() {
    if (g_registered++ != 0) return;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        struct sigaction current {};
        g_ours[i] = ::sigaction(kSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
        if (!g_ours[i]) continue;
        struct sigaction handler {};
        handler.sa_handler = RemoveRegisteredAndDie;
        handler.sa_flags = SA_RESETHAND;
        sigemptyset(&handler.sa_mask);
        ::sigaction(kSignals[i], &handler, nullptr);
    }
}

void ReleaseHandlers() {
    if (--g_registered != 0) return;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        if (g_ours[i]) ::signal(kSignals[i], SIG_DFL);
        g_ours[i] = false;
    }
}

int Register(int dirFd, const std::string& name) {
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = g_slots[i];
        if (s.dirFd.load() != -1) continue;
        std::memcpy(s.name, name.c_str(), name.size() + 1);
        s.dirFd.store(dirFd);
        HoldHandlers();
        return i;
    }
    return -1;  // more writes at once than slots: this one is cleaned up by the next command
}

std::string Prefix(const std::string& target) {
    return "." + target.substr(0, kLongestTargetPart) + kMarker;
}

std::string RandomLetters() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[kRandomLetters];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy source: the creation with O_EXCL below still keeps names unique.
        for (size_t i = 0; i < kRandomLetters; ++i)
            bytes[i] = static_cast<unsigned char>(::getpid() * 31 + i * 7 + ::time(nullptr));
    }
    std::string out;
    for (unsigned char b : bytes) out += kLetters[b % (sizeof kLetters - 1)];
    return out;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the name in `dirFd` still refers to the file open as `fd`.
bool StillNamed(int dirFd, const std::string& name, int fd) {
    struct stat named, open;
    return ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &open) == 0 && SameFile(named, open);
}

}  // namespace

TemporaryFile::~TemporaryFile() {
    if (fd_ < 0) return;
    if (!name_.empty()) ::unlinkat(dirFd_, name_.c_str(), 0);
    Forget();
    ::close(fd_);
}

void TemporaryFile::Forget() {
    if (slot_ >= 0) {
        g_slots[slot_].dirFd.store(-1);
        ReleaseHandlers();
    }
    slot_ = -1;
    name_.clear();
}

bool TemporaryFile::Create(int dirFd, const std::string& target, unsigned mode) {
    // A signal that comes while the file exists but is not registered yet waits until it is.
    sigset_t signals, previous;
    sigemptyset(&signals);
    for (int signal : kSignals) sigaddset(&signals, signal);
    ::sigprocmask(SIG_BLOCK, &signals, &previous);
    const bool made = CreateRegistered(dirFd, target, mode);
    const int reason = errno;
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = reason;
    return made;
}

bool TemporaryFile::CreateRegistered(int dirFd, const std::string& target, unsigned mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = Prefix(target) + RandomLetters();
        const int fd =
            ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return false;
        // Locked and still named by us, or a cleaner took it for a stale one: try another.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillNamed(dirFd, name, fd)) {
            ::close(fd);
            continue;
        }
        dirFd_ = dirFd;
        fd_ = fd;
        name_ = std::move(name);
        slot_ = Register(dirFd, name_);
        return true;
    }
    errno = EEXIST;
    return false;
}

bool TemporaryFile::RenameOver(const std::string& target) {
    if (::renameat(dirFd_, name_.c_str(), dirFd_, target.c_str()) != 0) return false;
    Forget();
    return true;
}

bool IsTemporaryName(const std::string& name) {
    const size_t at = name.rfind(kMarker);
    return name.size() > 1 && name[0] == '.' && at != std::string::npos && at > 1 &&
           name.size() == at + std::strlen(kMarker) + kRandomLetters;
}

void RemoveStaleTemporaries(int dirFd, const std::string& target) {
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* list = ::fdopendir(listFd);
    if (list == nullptr) {
        ::close(listFd);
        return;
    }
    const std::string prefix = target.empty() ? std::string() : Prefix(target);
    while (const dirent* entry = ::readdir(list)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryName(name) || name.compare(0, prefix.size(), prefix) != 0) continue;
        const int fd =
            ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // A lock that can be taken is one no writer holds: its process is gone.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(dirFd, name, fd)) {
            ::unlinkat(dirFd, name.c_str(), 0);
        }
        ::close(fd);
    }
    ::closedir(list);
}

}  // namespace board
