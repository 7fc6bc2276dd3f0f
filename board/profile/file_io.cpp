/*
 * Reads and replaces whole files through POSIX descriptors. A write resolves links, checks the
 * target, fills a temporary file, gives it the old owner and mode, syncs it and only then renames
 * it; in another order a crash could expose an unfinished file. Reading opens first and examines
 * the descriptor, so the checks and the reads concern the same file. Errors travel as text built
 * from errno, which has to be taken before cleanup calls change it.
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

namespace board {

namespace {

std::string Reason() { return std::strerror(errno); }

// Ignores SIGXFSZ for its lifetime, so that a write past a file-size limit fails with EFBIG
// and the writer can clean up, instead of the process being killed.
class FileSizeSignalIgnored {
  public:
    // A signal's disposition belongs to the whole process, so other threads are affected too while
    // the object lives. The destructor restores the old one only if it was really saved.
    FileSizeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        saved_ = ::sigaction(SIGXFSZ, &ignore, &previous_) == 0;
    }
    ~FileSizeSignalIgnored() {
        if (saved_) ::sigaction(SIGXFSZ, &previous_, nullptr);
    }

  private:
    struct sigaction previous_ {};
    bool saved_ = false;
};

// Repeats because write may accept fewer bytes than asked. A return of 0 sets no errno, so EIO is
// stored for Reason to report. Size 0 succeeds without a write.
bool WriteAll(int fd, const uint8_t* p, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Why an existing target may not be replaced, or empty when it may.
std::string RefusalFor(const std::filesystem::path& target, const struct stat& st,
                       AtomicWriteOptions options) {
    if (!S_ISREG(st.st_mode)) {
        return target.string() + " is " + DescribeFileType(st.st_mode) +
               ", not a regular file; refusing to replace it";
    }
    // Root passes access even on a file of mode 0444, so the write bits are tested as well.
    const bool writable = (st.st_mode & 0222) != 0 && ::access(target.c_str(), W_OK) == 0;
    if (!writable && !options.replaceReadOnly) {
        return target.string() + " is read-only; refusing to replace it (--force replaces it)";
    }
    return {};
}

}  // namespace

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

std::filesystem::path FollowLinks(const std::filesystem::path& path, std::string& error) {
    std::filesystem::path p = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        // A failing lstat also ends the walk, so a new file, or the missing target of a dangling
        // link, comes back as the path to create.
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::error_code ec;
        const std::filesystem::path next = std::filesystem::read_symlink(p, ec);
        if (ec) {
            error = "cannot read the link " + p.string() + ": " + ec.message();
            return {};
        }
        // A relative link counts from the directory that holds it: /a/link pointing to ../b gives
        // /a/../b.
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    error = path.string() + ": too many levels of symbolic links";
    return {};
}

std::string WriteFileAtomically(const std::filesystem::path& path, const void* data, size_t size,
                                AtomicWriteOptions options) {
    std::string error;
    const std::filesystem::path target = FollowLinks(path, error);
    if (target.empty()) return error;
    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists) {
        error = RefusalFor(target, existing, options);
        if (!error.empty()) return error;
    }
    // The temporary file goes into the target's own directory because rename cannot cross file
    // systems. A bare name such as x.bin has no parent path, hence the current directory.
    const std::filesystem::path dir =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // A unique name beside the target, so two commands saving at once never share one.
    std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    FileSizeSignalIgnored sizeLimitFails;
    // mkstemp writes the chosen name back into temp, which the cleanup and the rename rely on.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return "cannot create a temporary file in " + dir.string() + ": " + Reason();
    // Usable only while fd is open. The message is built first, since close and unlink may change
    // errno.
    const auto fail = [&](const std::string& what) {
        const std::string err = what + ": " + Reason();
        ::close(fd);
        ::unlink(temp.c_str());
        return err;
    };
    if (!WriteAll(fd, static_cast<const uint8_t*>(data), size))
        return fail("cannot write " + target.string());
    // A replaced file keeps its owner, group and permissions; a new one gets the usual 0644.
    if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
        ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        return fail("cannot keep the owner of " + target.string());
    }
    // mkstemp creates the file with mode 0600, so the mode must be set for new files too; fchmod
    // ignores the umask. It follows fchown because a change of owner can clear the set-user-ID and
    // set-group-ID bits.
    if (::fchmod(fd, exists ? (existing.st_mode & 07777) : 0644) != 0)
        return fail("cannot keep the permissions of " + target.string());
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(fd) != 0) return fail("cannot write " + target.string());
    // The descriptor must not be closed a second time, even if close fails, so from here on fail
    // is no longer used.
    if (::close(fd) != 0) {
        const std::string err = "cannot write " + target.string() + ": " + Reason();
        ::unlink(temp.c_str());
        return err;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const std::string err = "cannot replace " + target.string() + ": " + Reason();
        ::unlink(temp.c_str());
        return err;
    }
    // The rename itself is durable once the directory is.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failures are ignored here, as the new content already stands under the target's name.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

int OpenRegularFile(const std::filesystem::path& file, uint64_t maxBytes, uint64_t& size,
                    std::string& error) {
    // Non-blocking, so that opening a FIFO returns at once and is refused below.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + file.string() + ": " + Reason();
        return -1;
    }
    const auto fail = [&](std::string what) {
        ::close(fd);
        error = std::move(what);
        return -1;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail("cannot examine " + file.string() + ": " + Reason());
    if (!S_ISREG(st.st_mode)) {
        return fail(file.string() + " is " + DescribeFileType(st.st_mode) + ", not a regular file");
    }
    size = static_cast<uint64_t>(st.st_size);
    if (size > maxBytes) {
        return fail(file.string() + " is " + std::to_string(size) + " bytes; at most " +
                    std::to_string(maxBytes) + " are accepted here");
    }
    return fd;
}

bool ReadRegularFile(const std::filesystem::path& file, uint64_t maxBytes,
                     std::vector<uint8_t>& out, std::string& error) {
    uint64_t size = 0;
    const int fd = OpenRegularFile(file, maxBytes, size, error);
    if (fd < 0) return false;
    const auto fail = [&](std::string what) {
        ::close(fd);
        error = std::move(what);
        return false;
    };
    // The check against maxBytes bounds this allocation. An empty file skips the loop and
    // succeeds; after a failed read, out may be partly filled.
    out.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n =
            ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot read " + file.string() + ": " + Reason());
        if (n == 0) return fail(file.string() + " became shorter while it was read");
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

bool ReadWholeFile(const std::filesystem::path& file, std::vector<uint8_t>& out) {
    std::string error;
    return ReadRegularFile(file, 64u << 20, out, error);
}

}  // namespace board
