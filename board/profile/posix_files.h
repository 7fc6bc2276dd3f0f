#pragma once
// The POSIX layer under file_io and the state directory: files named relative to an open
// directory, so that a name is looked up once and never through a symbolic link.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "board/profile/file_identity.h"

namespace board {

inline FileIdentity IdentityOf(const struct stat& st) {
    return {true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// The identity the name `name` of `dirFd` has now (a symbolic link is itself, not its target).
FileIdentity IdentityIn(int dirFd, const std::string& name);

struct ReplaceOptions {
    // The name must still refer to this when the new file is renamed over it: a file that
    // another program replaced meanwhile is left as it is.
    FileIdentity expected;
    unsigned newMode = 0666;  // for a file that did not exist, less the umask
    // An existing file keeps its owner, group and mode (else it gets newMode).
    bool keepAttributes = true;
};

// Writes `data` to a temporary file in the directory, flushes it and renames it over `name`.
// `shown` is the path for messages. When `written` is given it receives the identity of the
// new file, and `newFd` (when given) a descriptor of it opened for reading and writing.
std::string ReplaceInDirectory(int dirFd, const std::string& name,
                               const std::filesystem::path& shown, const void* data, size_t size,
                               const ReplaceOptions& options, FileIdentity* written = nullptr,
                               int* newFd = nullptr);

// The checks OpenRegularFile makes, on a file already open as `fd` (`file` names it in messages).
bool CheckOpenRegularFile(int fd, const std::filesystem::path& file, uint64_t maxBytes,
                          uint64_t& size, std::string& error);
// Reads `size` bytes of the open file from `offset` into `into`; false with a message when the
// file cannot be read or is shorter.
bool ReadOpenFile(int fd, const std::filesystem::path& file, uint8_t* into, size_t size,
                  std::string& error, uint64_t offset = 0);

// Why the existing file `st` may not be replaced by this user, or empty when it may.
std::string ReplaceRefusal(const std::filesystem::path& shown, const struct stat& st,
                           bool replaceReadOnly);

}  // namespace board
