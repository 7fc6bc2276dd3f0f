// The Windows form of file_io: the same checks through std::filesystem, the write through a
// temporary file beside the target that MoveFileEx puts in its place. Windows keeps only a
// read-only flag of a file's mode, and no owner to carry over.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>

#include "board/profile/file_io.h"

namespace board {

namespace fs = std::filesystem;

namespace {

// Uses the form of status that throws on errors, so it is asked only about a target already found
// to exist.
bool ReadOnly(const fs::path& file) {
    return (fs::status(file).permissions() & fs::perms::owner_write) == fs::perms::none;
}

// Only makes up a name, such as .x.bin.1234.0 for x.bin in process 1234. The process ID separates
// commands running at once, and the atomic counter separates threads and repeated writes within
// one.
fs::path TemporaryBeside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    return dir / ("." + target.filename().string() + "." + std::to_string(GetCurrentProcessId()) +
                  "." + std::to_string(counter++));
}

// Stream errors stick, so the one check at the end covers a failed open, write or flush. The
// stream closes on return, so the file is no longer held open when it is moved.
bool WriteTemporary(const fs::path& temp, const void* data, size_t size) {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.flush();
    return out.good();
}

}  // namespace

std::string DescribeFileType(unsigned mode) {
    // The type is a field of several bits, so it is masked out and compared as a whole instead of
    // being tested bit by bit.
    switch (mode & _S_IFMT) {
        case _S_IFDIR:
            return "a directory";
        case _S_IFIFO:
            return "a FIFO";
        case _S_IFCHR:
            return "a character device";
        case _S_IFREG:
            return "a regular file";
        default:
            return "not a regular file";
    }
}

fs::path FollowLinks(const fs::path& path, std::string& error) {
    fs::path p = path;
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code ec;
        // A path where nothing exists is no symbolic link either, so it is returned as the place
        // for a new file.
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
        const fs::path next = fs::read_symlink(p, ec);
        if (ec) {
            error = "cannot read the link " + p.string() + ": " + ec.message();
            return {};
        }
        // A link target with a root but no drive does not count as absolute; joining \b to C:\dir
        // still gives C:\b.
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    error = path.string() + ": too many levels of symbolic links";
    return {};
}

std::string WriteFileAtomically(const fs::path& path, const void* data, size_t size,
                                AtomicWriteOptions options) {
    std::string error;
    const fs::path target = FollowLinks(path, error);
    if (target.empty()) return error;
    std::error_code ec;
    const fs::file_status existing = fs::status(target, ec);
    // False both for a missing target and for one whose status cannot be read; the write is then
    // tried as for a new file.
    const bool exists = fs::exists(existing);
    const bool readOnly = exists && ReadOnly(target);
    if (exists && !fs::is_regular_file(existing))
        return target.string() + " is not a regular file; refusing to replace it";
    if (readOnly && !options.replaceReadOnly)
        return target.string() + " is read-only; refusing to replace it (--force replaces it)";
    const fs::path temp = TemporaryBeside(target);
    if (!WriteTemporary(temp, data, size)) {
        fs::remove(temp, ec);
        return "cannot write " + target.string();
    }
    // A read-only file cannot be replaced; the new one is made read-only again below.
    if (readOnly) fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, ec);
    // Both names share a directory, so this is a rename within one volume. Without the replace
    // flag it would fail on an existing target.
    if (!MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Taken before the removal below, which may overwrite the last error.
        const DWORD reason = GetLastError();
        fs::remove(temp, ec);
        return "cannot replace " + target.string() + ": error " + std::to_string(reason);
    }
    // The new file came from a writable temporary one, so the flag must be set anew. The result is
    // not checked, as the content is already in place.
    if (readOnly)
        fs::permissions(target,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove, ec);
    return {};
}

bool ReadRegularFile(const fs::path& file, uint64_t maxBytes, std::vector<uint8_t>& out,
                     std::string& error) {
    uint64_t size = 0;
    const int fd = OpenRegularFile(file, maxBytes, size, error);
    if (fd < 0) return false;
    out.resize(static_cast<size_t>(size));
    for (size_t done = 0; done < out.size();) {
        // _read returns an int, so a request is capped at 1 GiB to keep the count positive; a file
        // of 2.5 GiB takes at least three rounds.
        const int n = _read(fd, out.data() + done,
                            static_cast<unsigned>(std::min<size_t>(out.size() - done, 1u << 30)));
        if (n <= 0) {
            _close(fd);
            error = n < 0 ? "cannot read " + file.string() + ": " + std::strerror(errno)
                          : file.string() + " became shorter while it was read";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    _close(fd);
    return true;
}

bool OpenFileHoldsExactly(int fd, const void* data, size_t size) {
    if (_lseeki64(fd, 0, SEEK_SET) != 0) return false;
    std::vector<uint8_t> piece(size_t{1} << 18);
    const auto* expected = static_cast<const uint8_t*>(data);
    for (size_t done = 0;;) {
        const int n = _read(fd, piece.data(), static_cast<unsigned>(piece.size()));
        if (n < 0) return false;
        if (n == 0) return done == size;
        if (done + static_cast<size_t>(n) > size ||
            std::memcmp(piece.data(), expected + done, static_cast<size_t>(n)) != 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
}

bool ReadWholeFile(const fs::path& file, std::vector<uint8_t>& out) {
    std::string error;
    return ReadRegularFile(file, 64u << 20, out, error);
}

int OpenRegularFile(const fs::path& file, uint64_t maxBytes, uint64_t& size, std::string& error) {
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    if (ec || !fs::exists(st)) {
        error = "cannot open " + file.string() + ": " + (ec ? ec.message() : "no such file");
        return -1;
    }
    if (!fs::is_regular_file(st)) {
        error = file.string() + " is " +
                (fs::is_directory(st) ? "a directory" : "not a regular file") +
                ", not a regular file";
        return -1;
    }
    size = fs::file_size(file, ec);
    // On an error file_size gives the largest 64-bit value, so a failed size query is refused here
    // too for any smaller maxBytes.
    if (size > maxBytes) {
        error = file.string() + " is " + std::to_string(size) + " bytes; at most " +
                std::to_string(maxBytes) + " are accepted here";
        return -1;
    }
    // Without _O_BINARY the runtime would turn CR LF pairs into LF and take a 0x1A byte as the end
    // of the file, so the bytes read would not match size. _O_NOINHERIT keeps the descriptor out
    // of child processes.
    const int fd = _wopen(file.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) error = "cannot open " + file.string() + ": " + std::strerror(errno);
    return fd;
}

}  // namespace board
