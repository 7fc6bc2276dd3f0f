/*
 * Reads files up to a size limit and replaces files by way of a temporary file and a rename.
 * Writing resolves the path to an opened directory and a name, checks that the file there may be
 * replaced, fills and syncs the temporary file, and renames it over the name if that still holds
 * the same file. Reading checks type and size on the open descriptor, then reads exactly that many
 * bytes. The replacing functions return an empty string for success and a message otherwise.
 */
#include "board/profile/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "board/profile/posix_files.h"
#include "board/profile/temporary_file.h"

namespace board {

namespace fs = std::filesystem;

namespace {

// Has to run before another system call can overwrite errno.
std::string Reason() { return std::strerror(errno); }

// Ignores SIGXFSZ for its lifetime, so that a write past a file-size limit fails with EFBIG
// and the writer can clean up, instead of the process being killed.
class FileSizeSignalIgnored {
  public:
    FileSizeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        // Remembers whether the old action was captured, because the destructor must not restore
        // one that was never filled in.
        saved_ = ::sigaction(SIGXFSZ, &ignore, &previous_) == 0;
    }
    ~FileSizeSignalIgnored() {
        if (saved_) ::sigaction(SIGXFSZ, &previous_, nullptr);
    }

  private:
    struct sigaction previous_ {};
    bool saved_ = false;
};

// Sole owner of a file descriptor; a negative value means none. Copying is disabled because two
// owners would close the same number twice, perhaps after it was reused for another file.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

// Loops because write may take fewer bytes than asked: if 60 of 100 go out first, the next call
// starts at byte 60 and asks for 40. On false, errno holds the reason.
bool WriteAll(int fd, const uint8_t* p, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so EIO gives the caller something to report.
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The file a path names as the kernel resolves it (its rules for links in shared sticky
// folders apply): its directory, opened, and its name there.
struct OutputTarget {
    Descriptor dir;
    std::string name;
    fs::path shown;  // the resolved path, for messages
    FileIdentity identity;
    struct stat st {};
};

// The path a descriptor was opened at, as the kernel knows it; empty without /proc.
fs::path OpenedPath(int fd) {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    // Pipes and sockets have link texts such as pipe:[123], which are no paths; the test for an
    // absolute path drops them.
    return ec || !p.is_absolute() ? fs::path() : p;
}

bool OpenParent(const fs::path& file, OutputTarget& out, std::string& error) {
    // A bare name such as out.bin has no parent, so the current directory stands in.
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    out.dir.Reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (out.dir.Get() < 0) {
        error = "cannot open the directory of " + file.string() + ": " + Reason();
        return false;
    }
    out.name = file.filename().string();
    out.shown = file;
    return true;
}

// Finds the directory, name and state of the file that path leads to. A missing file is a success
// as well: out.identity then stays "not existing", which tells the replacement to expect nothing
// there.
bool ResolveOutput(const fs::path& path, OutputTarget& out, std::string& error) {
    // O_PATH only locates the file, so this needs no read permission on it and does not block on a
    // FIFO.
    Descriptor file(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (file.Get() < 0) {
        struct stat link;
        // ENOENT can mean a missing name or a link to a missing target; lstat looks at the name
        // itself and tells them apart.
        if (errno == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            error = path.string() +
                    " is a symbolic link to a missing file; refusing to write through it";
            return false;
        }
        if (errno != ENOENT) {
            error = "cannot open " + path.string() + ": " + Reason();
            return false;
        }
        return OpenParent(path, out, error);  // a new file
    }
    if (::fstat(file.Get(), &out.st) != 0) {
        error = "cannot examine " + path.string() + ": " + Reason();
        return false;
    }
    out.identity = IdentityOf(out.st);
    fs::path real = OpenedPath(file.Get());
    // Without /proc the links are followed name by name; for anything but a directory, the
    // identity check below confirms that this led to the opened file.
    if (real.empty()) real = FollowLinks(path, error);
    if (real.empty()) return false;
    if (!OpenParent(real, out, error)) return false;
    // The name must still be the file the path led to, not something renamed in meanwhile.
    if (!S_ISDIR(out.st.st_mode) && IdentityIn(out.dir.Get(), out.name) != out.identity) {
        error = path.string() + " changed while it was looked up; try again";
        return false;
    }
    return true;
}

}  // namespace

// Links are not followed, so a link put in the file's place counts as a different file. A failed
// lookup gives the identity for "nothing there".
FileIdentity IdentityIn(int dirFd, const std::string& name) {
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return IdentityOf(st);
}

std::string DescribeFileType(unsigned mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISREG(mode)) return "a regular file";
    return "not a regular file";
}

// Returns why the existing file may not be replaced, or an empty string when it may. A rename
// depends on rights to the directory rather than to the file, so the file's own owner and mode
// have to be checked here.
std::string ReplaceRefusal(const fs::path& shown, const struct stat& st, bool replaceReadOnly) {
    if (!S_ISREG(st.st_mode)) {
        return shown.string() + " is " + DescribeFileType(st.st_mode) +
               ", not a regular file; refusing to replace it";
    }
    const uid_t me = ::geteuid();
    // Replacing it would hand it to this user: no option makes that right.
    if (me != 0 && st.st_uid != me) {
        return shown.string() + " belongs to another user (uid " + std::to_string(st.st_uid) +
               "); refusing to replace it";
    }
    // For root any write bit counts, for others only the owner's: mode 0464 is read-only to its
    // owner but writable to root.
    const bool writable = (st.st_mode & (me == 0 ? 0222 : 0200)) != 0;
    if (!writable && !replaceReadOnly) {
        return shown.string() + " is read-only; refusing to replace it (--force replaces it)";
    }
    return {};
}

// Follows links in the last path component; an empty result means error is set. A name that is
// missing or no link is returned as it stands. A chain of 39 links resolves, one of 40 is refused,
// which also ends loops.
fs::path FollowLinks(const fs::path& path, std::string& error) {
    fs::path p = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::error_code ec;
        const fs::path next = fs::read_symlink(p, ec);
        if (ec) {
            error = "cannot read the link " + p.string() + ": " + ec.message();
            return {};
        }
        // A relative target counts from the link's own folder: /a/link pointing to b/file gives
        // /a/b/file.
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    error = path.string() + ": too many levels of symbolic links";
    return {};
}

// Readers of the name see the old content or the new, not a mixture. The caller passes the
// identity it saw earlier in options.expected, and must close the descriptor it receives through
// newFd.
std::string ReplaceInDirectory(int dirFd, const std::string& name, const fs::path& shown,
                               const void* data, size_t size, const ReplaceOptions& options,
                               FileIdentity* written, int* newFd) {
    struct stat existing {};
    // This look serves only to copy owner and mode; whether the name still holds the expected file
    // is decided just before the rename.
    const bool exists = options.expected.exists &&
                        ::fstatat(dirFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    RemoveStaleTemporaries(dirFd, name);
    FileSizeSignalIgnored sizeLimitFails;
    TemporaryFile temp;
    if (!temp.Create(dirFd, name, options.newMode)) {
        return "cannot create a temporary file beside " + shown.string() + ": " + Reason();
    }
    const int fd = temp.Descriptor();
    const auto fail = [&](const std::string& what) { return what + ": " + Reason(); };
    if (!WriteAll(fd, static_cast<const uint8_t*>(data), size))
        return fail("cannot write " + shown.string());
    if (exists && options.keepAttributes) {
        // The owner is set before the mode because changing the owner can clear the set-user-ID
        // and set-group-ID bits.
        if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
            ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
            return fail("cannot keep the owner of " + shown.string());
        }
        if (::fchmod(fd, existing.st_mode & 07777) != 0)
            return fail("cannot keep the permissions of " + shown.string());
    }
    // The content has to reach the disk before the rename, or a crash could leave the name on an
    // empty or partial file.
    if (::fsync(fd) != 0) return fail("cannot write " + shown.string());
    // Done after the slow writing to keep the gap before the rename short. For a new file the
    // expected identity is "not existing", so a file that appeared meanwhile also stops the
    // replacement.
    if (IdentityIn(dirFd, name) != options.expected) {
        return shown.string() +
               " was replaced by another program while this command worked; it is left as it "
               "is and nothing was written";
    }
    if (!temp.RenameOver(name)) return fail("cannot replace " + shown.string());
    ::fsync(dirFd);  // the rename itself is durable once the directory is
    struct stat st;
    if (written && ::fstat(fd, &st) == 0) *written = IdentityOf(st);
    // The new file is already in place, so a failed duplication shows only as -1 in newFd, not as
    // an error.
    if (newFd) *newFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return {};
}

std::string WriteFileAtomically(const fs::path& path, const void* data, size_t size,
                                AtomicWriteOptions options) {
    OutputTarget target;
    std::string error;
    if (!ResolveOutput(path, target, error)) return error;
    if (target.identity.exists) {
        error = ReplaceRefusal(target.shown, target.st, options.replaceReadOnly);
        if (!error.empty()) return error;
    }
    ReplaceOptions replace;
    // The file that passed the refusal check is thereby the one that must still be there before
    // the rename.
    replace.expected = target.identity;
    return ReplaceInDirectory(target.dir.Get(), target.name, target.shown, data, size, replace);
}

// Returns a descriptor the caller must close, or -1 with error set. Type and size come from the
// open descriptor, so they belong to the file that will be read even if the name changes.
int OpenRegularFile(const fs::path& file, uint64_t maxBytes, uint64_t& size, std::string& error) {
    // Non-blocking, so that opening a FIFO returns at once and is refused below.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + file.string() + ": " + Reason();
        return -1;
    }
    if (!CheckOpenRegularFile(fd, file, maxBytes, size, error)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Leaves fd open on failure, so closing it is up to the caller.
bool CheckOpenRegularFile(int fd, const fs::path& file, uint64_t maxBytes, uint64_t& size,
                          std::string& error) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error = "cannot examine " + file.string() + ": " + Reason();
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = file.string() + " is " + DescribeFileType(st.st_mode) + ", not a regular file";
        return false;
    }
    size = static_cast<uint64_t>(st.st_size);
    if (size > maxBytes) {
        error = file.string() + " is " + std::to_string(size) + " bytes; at most " +
                std::to_string(maxBytes) + " are accepted here";
        return false;
    }
    return true;
}

// Fills all size bytes starting at offset, or fails. pread leaves the descriptor's file position
// alone.
bool ReadOpenFile(int fd, const fs::path& file, uint8_t* into, size_t size, std::string& error,
                  uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + file.string() + ": " + Reason();
            return false;
        }
        if (n == 0) {
            error = file.string() + " became shorter while it was read";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadRegularFile(const fs::path& file, uint64_t maxBytes, std::vector<uint8_t>& out,
                     std::string& error) {
    uint64_t size = 0;
    Descriptor fd(OpenRegularFile(file, maxBytes, size, error));
    if (fd.Get() < 0) return false;
    // The limit checked at opening bounds this allocation. If the read below fails, out keeps this
    // size with incomplete content.
    out.resize(static_cast<size_t>(size));
    return ReadOpenFile(fd.Get(), file, out.data(), out.size(), error);
}

bool OpenFileHoldsExactly(int fd, const void* data, size_t size) {
    // In pieces, so that comparing a large file costs no buffer of its size.
    std::vector<uint8_t> piece(size_t{1} << 18);
    const auto* expected = static_cast<const uint8_t*>(data);
    // Runs once more at done == size, so that the end of the file has to be seen. With size 10 the
    // first read asks for 11 bytes: a 10-byte file gives 10, then 0, and matches; an 11-byte file
    // gives 11 and does not.
    for (size_t done = 0; done <= size;) {
        const size_t want = std::min(piece.size(), size - done + 1);  // one more: the end
        const ssize_t n = ::pread(fd, piece.data(), want, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return done == size;
        // The length test comes first, so that memcmp does not run past the end of the expected
        // bytes.
        if (done + static_cast<size_t>(n) > size ||
            std::memcmp(piece.data(), expected + done, static_cast<size_t>(n)) != 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return false;
}

// Accepts at most 64 MiB and drops the error text; ReadRegularFile gives the reason.
bool ReadWholeFile(const fs::path& file, std::vector<uint8_t>& out) {
    std::string error;
    return ReadRegularFile(file, 64u << 20, out, error);
}

}  // namespace board
