#pragma once
// Where the tools keep the board state: --board DIR, else $BSP_BOARD, else
// $XDG_STATE_HOME/bsp/board, else ~/.local/state/bsp/board; and the directory itself, held
// open while a command uses it.
//
// The state directory is a trust boundary: root may run the tools on a directory another user
// prepared. A directory that anyone but its user could change is refused, as ssh refuses such
// a key directory; every state file is then opened relative to the open directory, never
// through a symbolic link, must be a regular file of the user, and is replaced by a temporary
// file made in the directory and renamed over it. New directories are 0700, state files 0600.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "board/profile/file_identity.h"
#include "board/profile/file_lock.h"

namespace board {

// `boardOption` is the value of --board (null or empty when not given). Returns an empty path
// with a message in `error` when no location can be determined.
std::filesystem::path ResolveStateDirectory(const char* boardOption, std::string& error);

class StateDirectory {
  public:
    StateDirectory() = default;
    ~StateDirectory();
    StateDirectory(StateDirectory&& other) noexcept;
    StateDirectory& operator=(StateDirectory&& other) noexcept;
    StateDirectory(const StateDirectory&) = delete;
    StateDirectory& operator=(const StateDirectory&) = delete;

    // Opens the directory `path` (links to it are followed by the system, under its rules for
    // shared folders). With `create` a missing directory is made, with its missing parents;
    // without, a missing one is no error and Exists() is false. Refused, whatever the options
    // of the command, with the reason: a directory that is not owned by this user or root, that
    // its group or others may write, or whose parent lets others replace it (the parent belongs
    // to another user, or others may write it and it is not sticky).
    bool Open(const std::filesystem::path& path, bool create, std::string& error);
    bool Exists() const { return fd_ >= 0; }
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path FilePath(const std::string& name) const { return path_ / name; }

    bool Lock(LockMode mode, std::string& error);
    // Removes what writes killed outright left behind (see TemporaryFile).
    void RemoveStaleTemporaries() const;
    bool IsEmpty() const;
    FileIdentity Identity(const std::string& name) const;

    // Opens the state file `name` for reading and gives its size and identity. -1 with an
    // empty `error` when there is no such file; -1 with the reason when it is refused: a
    // symbolic link (not followed), not a regular file, not this user's, larger than
    // `maxBytes`. The caller closes the descriptor.
    int OpenFile(const std::string& name, uint64_t maxBytes, uint64_t& size, FileIdentity& identity,
                 std::string& error) const;
    // The whole file as OpenFile finds it; false with an empty `error` when it is missing.
    bool ReadFile(const std::string& name, uint64_t maxBytes, std::vector<uint8_t>& out,
                  FileIdentity& identity, std::string& error) const;
    // Opens it for writing in place, only while it is still the file `expected` describes.
    int OpenForUpdate(const std::string& name, const FileIdentity& expected,
                      std::string& error) const;
    // Replaces it whole (see WriteFileAtomically), only while the name still refers to
    // `expected` (a file another program put there meanwhile is left as it is). `written`
    // receives the new file's identity; `newFd`, when given, a descriptor of it (the caller's).
    std::string Replace(const std::string& name, const void* data, size_t size,
                        const FileIdentity& expected, FileIdentity& written,
                        int* newFd = nullptr) const;

  private:
    void Close();

    std::filesystem::path path_;
    int fd_ = -1;
    FileLock lock_;
};

}  // namespace board
