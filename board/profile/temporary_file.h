#pragma once
// The temporary file a crash-safe write fills before renaming it over its target, made in the
// target's own directory as ".NAME.tmp-XXXXXX". While it exists its writer holds a lock on it,
// and its name is registered with handlers of SIGINT, SIGTERM and SIGHUP that remove it before
// the process ends. One left by a writer killed outright holds no lock any more: the next
// write beside it, or the next command that opens its board state directory, removes it.
#include <string>

namespace board {

class TemporaryFile {
  public:
    TemporaryFile() = default;
    ~TemporaryFile();  // closes it, and removes it unless it was renamed over its target
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates the temporary for the file `target` of the directory `dirFd`, with `mode` less
    // the umask. The caller keeps `dirFd` open until this object is gone. False with errno.
    bool Create(int dirFd, const std::string& target, unsigned mode);
    int Descriptor() const { return fd_; }
    const std::string& Name() const { return name_; }
    // Renames the temporary over `target` in the same directory; false with errno. The
    // descriptor stays open (it is the target's now) until this object is gone.
    bool RenameOver(const std::string& target);

  private:
    bool CreateRegistered(int dirFd, const std::string& target, unsigned mode);
    void Forget();

    int dirFd_ = -1;
    int fd_ = -1;
    int slot_ = -1;
    std::string name_;
};

// Removes the temporaries of `target` in the directory `dirFd` (of every target when `target`
// is empty) that were made by this user and that no writer holds any more.
void RemoveStaleTemporaries(int dirFd, const std::string& target);

// True when `name` has the form of a temporary file's name.
bool IsTemporaryName(const std::string& name);

}  // namespace board
