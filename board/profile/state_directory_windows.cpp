// The Windows form of the state directory: files by path, as Windows has no descriptor-relative
// opening. What can be kept is kept: a state file that is a link (a reparse point) is refused,
// not followed; a file is replaced through a temporary beside it, only while it is still the
// one loaded (volume and file index). Ownership and access are ACLs there, not modes, so the
// checks of who else may write the directory are the POSIX form's alone.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "board/profile/file_io.h"
#include "board/profile/state_directory.h"

namespace board {

namespace fs = std::filesystem;

namespace {

// A missing file is not a link. GetFileAttributesW describes a symbolic link itself, not its
// target, and junctions and other reparse points count as links too.
bool IsLink(const fs::path& file) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A file that is missing or cannot be opened gives the default identity, the same value a caller
// holds that expects no file.
FileIdentity IdentityOfPath(const fs::path& file) {
    // Zero access asks for metadata only, and the sharing flags admit other users of the file.
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, and FILE_FLAG_BACKUP_SEMANTICS is what
    // lets a directory be opened.
    HANDLE h = CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!known) return {};
    // The two halves form one 64-bit index: high 1 and low 2 give 0x100000002. Without the cast
    // the shift by 32 would not fit the width of a DWORD.
    return {true, info.dwVolumeSerialNumber,
            (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::string LinkRefused(const fs::path& file) {
    return file.string() + " is a symbolic link; refusing to follow it";
}

}  // namespace

// fd_ is no real descriptor here, so it is reset without being closed; closing 0 would close
// standard input.
void StateDirectory::Close() {
    lock_.Release();
    fd_ = -1;
}

// fd_ is only a flag here: 0 while the directory is open.
bool StateDirectory::Open(const fs::path& path, bool create, std::string& error) {
    Close();
    path_ = path;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        if (!create) return true;
        fs::create_directories(path, ec);
        if (ec) {
            error = "board state directory " + path.string() + ": cannot create: " + ec.message();
            return false;
        }
    }
    if (!fs::is_directory(path, ec)) {
        error = "board state directory " + path.string() + ": not a directory";
        return false;
    }
    fd_ = 0;
    return true;
}

bool StateDirectory::Lock(LockMode mode, std::string& error) {
    // The lock is taken by path, as fd_ holds no descriptor to lock.
    if (!lock_.Acquire(path_, mode, error)) {
        error = "board state directory " + path_.string() + ": " + error;
        return false;
    }
    return true;
}

void StateDirectory::RemoveStaleTemporaries() const {}

// An error gives false, so a directory that cannot be listed counts as not empty.
bool StateDirectory::IsEmpty() const {
    std::error_code ec;
    return fs::is_empty(path_, ec);
}

FileIdentity StateDirectory::Identity(const std::string& name) const {
    return IdentityOfPath(FilePath(name));
}

int StateDirectory::OpenFile(const std::string& name, uint64_t maxBytes, uint64_t& size,
                             FileIdentity& identity, std::string& error) const {
    error.clear();
    const fs::path file = FilePath(name);
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to nothing is refused below instead of
    // passing for a missing file.
    if (!fs::exists(fs::symlink_status(file, ec))) return -1;
    if (IsLink(file)) {
        error = LinkRefused(file);
        return -1;
    }
    // Taken before the file is opened: should the name be given to another file in between, the
    // older identity is kept and a later write finds the mismatch.
    identity = IdentityOfPath(file);
    return OpenRegularFile(file, maxBytes, size, error);
}

bool StateDirectory::ReadFile(const std::string& name, uint64_t maxBytes, std::vector<uint8_t>& out,
                              FileIdentity& identity, std::string& error) const {
    error.clear();
    const fs::path file = FilePath(name);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return false;
    if (IsLink(file)) {
        error = LinkRefused(file);
        return false;
    }
    identity = IdentityOfPath(file);
    return ReadRegularFile(file, maxBytes, out, error);
}

int StateDirectory::OpenForUpdate(const std::string& name, const FileIdentity& expected,
                                  std::string& error) const {
    const fs::path file = FilePath(name);
    if (IsLink(file) || IdentityOfPath(file) != expected) {
        error = file.string() +
                " was replaced by another program while this command worked; it "
                "is left as it is and nothing was written";
        return -1;
    }
    // Binary mode keeps the runtime from translating line ends in the state bytes.
    const int fd = _wopen(file.c_str(), _O_RDWR | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) error = "cannot open " + file.string() + ": " + std::strerror(errno);
    return fd;
}

std::string StateDirectory::Replace(const std::string& name, const void* data, size_t size,
                                    const FileIdentity& expected, FileIdentity& written,
                                    int* newFd) const {
    const fs::path file = FilePath(name);
    if (IsLink(file)) return file.string() + " is a symbolic link; refusing to replace it";
    // On a first save both sides are default identities, as the file does not exist yet, and the
    // write goes on.
    if (IdentityOfPath(file) != expected) {
        return file.string() +
               " was replaced by another program while this command worked; it "
               "is left as it is and nothing was written";
    }
    std::string error = WriteFileAtomically(file, data, size);
    if (!error.empty()) return error;
    // The replacement is a new file with its own index, so the identity is read again for the
    // caller's next comparison.
    written = IdentityOfPath(file);
    if (newFd) {
        *newFd = _wopen(file.c_str(), _O_RDWR | _O_BINARY | _O_NOINHERIT);
        if (*newFd < 0) return "cannot open " + file.string() + ": " + std::strerror(errno);
    }
    return {};
}

}  // namespace board
