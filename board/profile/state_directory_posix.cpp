/*
 * Turns a path into an open directory descriptor that passed the ownership and mode checks, and
 * reaches the state files by name relative to it. Open has to succeed, with Exists() true, before
 * the file methods are of use, since they hand fd_ to the system calls. OpenFile reports the
 * identity of the file it opened; that identity comes back as `expected` in OpenForUpdate and
 * Replace, so that a write can notice that the name refers to another file by then. The checking
 * helpers return the reason as text, empty when they accept.
 */
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/profile/file_io.h"
#include "board/profile/posix_files.h"
#include "board/profile/state_directory.h"
#include "board/profile/temporary_file.h"

namespace board {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kNewDirectoryMode = 0700;
constexpr unsigned kNewFileMode = 0600;

// Reads errno, so it has to run before any other call that may change it, close() included.
std::string Reason() { return std::strerror(errno); }

std::string UserName(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    return "uid " + std::to_string(uid) +
           (pw && pw->pw_name ? " (" + std::string(pw->pw_name) + ")" : "");
}

// Keeps the permission, set-id and sticky bits and drops the file type: st_mode 040775 gives
// "0775".
std::string Mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Root is accepted because it could change the directory whoever owns it. State files are held to
// a stricter rule, see Unusable.
bool OwnedByMeOrRoot(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

// Makes `path` and its missing parents, each private to this user.
bool MakeDirectories(const fs::path& path, std::string& error) {
    fs::path made;
    for (const fs::path& part : path) {
        made /= part;
        // The prefixes are made one by one: for a/b/c first a, then a/b, then a/b/c. EEXIST counts
        // as done, whatever is there; something that is not a directory makes a later step fail.
        if (::mkdir(made.c_str(), kNewDirectoryMode) == 0 || errno == EEXIST) continue;
        error = "cannot create " + made.string() + ": " + Reason();
        return false;
    }
    return true;
}

// Why others could replace a directory in the directory `parent` describes, or empty.
std::string UntrustedParent(const fs::path& path, const struct stat& parent) {
    const std::string where = "board state directory " + path.string();
    const std::string above = "the directory above it (" + path.parent_path().string() + ")";
    if (!OwnedByMeOrRoot(parent)) {
        return where + ": " + above + " belongs to " + UserName(parent.st_uid) +
               ", who could replace it; refusing to use it";
    }
    // The sticky bit lets only an entry's owner, the directory's owner or root rename or remove
    // the entry, so a root-owned parent of mode 1777 passes while mode 0777 is refused.
    const bool othersWrite = (parent.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite && !(parent.st_mode & S_ISVTX)) {
        return where + ": " + above + " may be written by others and is not sticky (mode " +
               Mode(parent.st_mode) + "), so they could replace it; refusing to use it";
    }
    return {};
}

// Why others could change the directory `st` describes (opened as `fd`), or empty.
std::string Untrusted(const fs::path& path, int fd, const struct stat& st) {
    const std::string where = "board state directory " + path.string();
    if (!OwnedByMeOrRoot(st)) {
        return where + " belongs to " + UserName(st.st_uid) +
               ", not to you or root; refusing to use it";
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        return where + " may be written by its group or others (mode " + Mode(st.st_mode) +
               "); refusing to use it (chmod go-w makes it private)";
    }
    // Opening ".." from the descriptor gives the real parent of the opened directory, also when
    // `path` reached it through a symbolic link.
    const int parentFd = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat parent;
    if (parentFd < 0 || ::fstat(parentFd, &parent) != 0) {
        const std::string reason = Reason();
        if (parentFd >= 0) ::close(parentFd);
        return where + ": cannot examine the directory above it: " + reason;
    }
    ::close(parentFd);
    return UntrustedParent(path, parent);
}

// Makes the missing directory `path` (and its missing parents), private to this user, only
// where nobody else could replace it.
bool MakeStateDirectory(const fs::path& path, std::string& error) {
    // A bare name such as "board" has no parent part, so the current directory is the one
    // examined.
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!MakeDirectories(parent, error)) return false;
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (parentFd < 0 || ::fstat(parentFd, &st) != 0) {
        error = "cannot open " + parent.string() + ": " + Reason();
        if (parentFd >= 0) ::close(parentFd);
        return false;
    }
    error = UntrustedParent(path, st);
    // The directory is made relative to the descriptor just examined, so the check and the
    // creation concern the same parent. EEXIST means that another process made it meanwhile; Open
    // then examines it like one that was there before.
    const bool made =
        error.empty() &&
        (::mkdirat(parentFd, path.filename().c_str(), kNewDirectoryMode) == 0 || errno == EEXIST);
    if (error.empty() && !made) error = "cannot create " + path.string() + ": " + Reason();
    ::close(parentFd);
    return made;
}

// Why the open state file `st` may not be used, or empty.
std::string Unusable(const fs::path& file, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) {
        return file.string() + " is " + DescribeFileType(st.st_mode) + ", not a regular file";
    }
    // Unlike the directory, a file of root is refused here unless the tool itself runs as root.
    if (st.st_uid != ::geteuid()) {
        return file.string() + " belongs to " + UserName(st.st_uid) +
               ", not to you; refusing to use it";
    }
    return {};
}

// Opens a state file without following a link; -1 with errno, or with `error` set.
int OpenNoFollow(int dirFd, const fs::path& shown, const std::string& name, int flags,
                 std::string& error) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; the file type is checked only after the open.
    const int fd =
        ::openat(dirFd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A missing file leaves `error` as it was, which is how callers tell it from a refusal.
    if (fd >= 0 || errno == ENOENT) return fd;
    struct stat st;
    if (errno == ELOOP && ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
        error = shown.string() + " is a symbolic link; refusing to follow it";
    } else {
        error = "cannot open " + shown.string() + ": " + Reason();
    }
    return -1;
}

}  // namespace

void StateDirectory::Close() {
    lock_.Release();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Starts by dropping the directory and lock held before. fd_ is set only at the very end, so after
// a refusal, as after a missing directory without `create`, Exists() is false although Path()
// already names the directory.
bool StateDirectory::Open(const fs::path& given, bool create, std::string& error) {
    Close();
    // "dir/" names "dir".
    const fs::path path =
        given.filename().empty() && given.has_parent_path() && given != given.root_path()
            ? given.parent_path()
            : given;
    path_ = path;
    const std::string where = "board state directory " + path.string();
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (!create) return true;
        if (!MakeStateDirectory(path, error)) {
            // Messages from UntrustedParent already begin with these words; those of
            // MakeDirectories do not.
            if (error.rfind("board state directory", 0) != 0) error = where + ": " + error;
            return false;
        }
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        error = where + (errno == ENOTDIR ? ": not a directory" : ": cannot open: " + Reason());
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error = where + ": cannot examine: " + Reason();
        ::close(fd);
        return false;
    }
    error = Untrusted(path, fd, st);
    if (!error.empty()) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool StateDirectory::Lock(LockMode mode, std::string& error) {
    if (!lock_.AcquireOpen(fd_, path_, mode, error)) {
        error = "board state directory " + path_.string() + ": " + error;
        return false;
    }
    return true;
}

void StateDirectory::RemoveStaleTemporaries() const { board::RemoveStaleTemporaries(fd_, ""); }

bool StateDirectory::IsEmpty() const {
    // fdopendir takes over its descriptor and closedir closes it, so the listing gets one of its
    // own. Opening "." anew also starts at the first entry, where a dup would share the read
    // position of fd_.
    const int listFd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (list == nullptr) {
        if (listFd >= 0) ::close(listFd);
        // A directory that cannot be listed counts as not empty, so that LoadParts goes on to the
        // marker instead of taking it for a new one.
        return false;
    }
    bool empty = true;
    while (const dirent* entry = ::readdir(list)) {
        const std::string name = entry->d_name;
        // A leftover temporary is no content: a directory holding nothing else counts as empty.
        if (name != "." && name != ".." && !IsTemporaryName(name)) empty = false;
    }
    ::closedir(list);
    return empty;
}

FileIdentity StateDirectory::Identity(const std::string& name) const {
    return IdentityIn(fd_, name);
}

int StateDirectory::OpenFile(const std::string& name, uint64_t maxBytes, uint64_t& size,
                             FileIdentity& identity, std::string& error) const {
    error.clear();
    const fs::path shown = FilePath(name);
    const int fd = OpenNoFollow(fd_, shown, name, O_RDONLY, error);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(error = Unusable(shown, st)).empty() ||
        !CheckOpenRegularFile(fd, shown, maxBytes, size, error)) {
        if (error.empty()) error = "cannot examine " + shown.string() + ": " + Reason();
        ::close(fd);
        return -1;
    }
    // Taken from the open descriptor, not from the name, so it describes the very file that is
    // read.
    identity = IdentityOf(st);
    return fd;
}

bool StateDirectory::ReadFile(const std::string& name, uint64_t maxBytes, std::vector<uint8_t>& out,
                              FileIdentity& identity, std::string& error) const {
    uint64_t size = 0;
    const int fd = OpenFile(name, maxBytes, size, identity, error);
    if (fd < 0) return false;
    out.resize(static_cast<size_t>(size));
    const bool ok = ReadOpenFile(fd, FilePath(name), out.data(), out.size(), error);
    ::close(fd);
    return ok;
}

// `error` has to come in empty: a missing file is recognised by that, as OpenNoFollow sets no text
// for it.
int StateDirectory::OpenForUpdate(const std::string& name, const FileIdentity& expected,
                                  std::string& error) const {
    const fs::path shown = FilePath(name);
    const int fd = OpenNoFollow(fd_, shown, name, O_RDWR, error);
    if (fd < 0) {
        if (error.empty()) error = shown.string() + " was removed by another program meanwhile";
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(error = Unusable(shown, st)).empty() ||
        IdentityOf(st) != expected) {
        if (error.empty()) {
            error = shown.string() +
                    " was replaced by another program while this command worked; it is left as "
                    "it is and nothing was written";
        }
        ::close(fd);
        return -1;
    }
    // A state file an older version left readable by others is made private like a new one.
    if ((st.st_mode & 077) != 0) ::fchmod(fd, kNewFileMode);
    return fd;
}

std::string StateDirectory::Replace(const std::string& name, const void* data, size_t size,
                                    const FileIdentity& expected, FileIdentity& written,
                                    int* newFd) const {
    const fs::path shown = FilePath(name);
    struct stat st;
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return shown.string() + " is a symbolic link; refusing to replace it";
        std::string error = Unusable(shown, st);
        if (!error.empty()) return error;
    }
    ReplaceOptions options;
    options.expected = expected;
    options.newMode = kNewFileMode;
    options.keepAttributes = false;
    return ReplaceInDirectory(fd_, name, shown, data, size, options, &written, newFd);
}

}  // namespace board
