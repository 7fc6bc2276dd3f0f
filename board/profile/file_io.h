#pragma once
// Whole-file reads and crash-safe whole-file writes, shared by the state directory and the
// tools that change image files. Input files come from the user: each is checked for what it
// is (a regular file, not a directory, FIFO or device) and how large it is before a byte is
// read, and read in one sized read. Outputs are replaced only when they are regular files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace board {

struct AtomicWriteOptions {
    bool replaceReadOnly = false;  // replace a target without write permission
};

// Writes `data` to a temporary file beside the file `target` names, flushes it to disk and
// renames it over that file, so a reader sees either the old or the new file, never a
// half-written one. The path is resolved by the system, whose rules for links in shared
// folders apply; a link to a missing file is refused. An existing target must be a regular
// file of this user (root may replace anyone's) that the user may write (see
// AtomicWriteOptions); the new file keeps its owner, group and mode, and a new file gets 0666
// less the umask. A failed or interrupted write (no space, a file-size limit, SIGINT, SIGTERM,
// SIGHUP) removes the temporary file. Returns an empty string on success, else a message
// naming the file and the reason.
std::string WriteFileAtomically(const std::filesystem::path& target, const void* data, size_t size,
                                AtomicWriteOptions options = {});
inline std::string WriteFileAtomically(const std::filesystem::path& target,
                                       const std::vector<uint8_t>& bytes,
                                       AtomicWriteOptions options = {}) {
    return WriteFileAtomically(target, bytes.data(), bytes.size(), options);
}

// The whole of a regular file of at most `maxBytes` bytes, read in one sized read. False with
// a message naming the file when it cannot be opened, is not a regular file, is larger than
// `maxBytes` or changes size while it is read.
bool ReadRegularFile(const std::filesystem::path& file, uint64_t maxBytes, std::vector<uint8_t>& out,
                     std::string& error);

// Opens a regular file of at most `maxBytes` bytes for reading (close-on-exec) and gives its
// size; -1 with the message ReadRegularFile would give when it cannot be opened, is not a
// regular file or is too large. The caller closes the descriptor.
int OpenRegularFile(const std::filesystem::path& file, uint64_t maxBytes, uint64_t& size,
                    std::string& error);

// True when `file` is a regular file holding exactly these bytes (read in pieces).
bool FileHoldsExactly(const std::filesystem::path& file, const void* data, size_t size);
// The same for a file open as `fd`, from its start.
bool OpenFileHoldsExactly(int fd, const void* data, size_t size);

// What a file system object is, in words ("a directory", "a FIFO", ...), for messages.
std::string DescribeFileType(unsigned mode);

// The path a chain of symbolic links ends at (the path itself when it is none); empty with a
// message when the chain is too long or cannot be read.
std::filesystem::path FollowLinks(const std::filesystem::path& path, std::string& error);

// The whole file, of at most 64 MiB; false when it cannot be read (ReadRegularFile gives why).
bool ReadWholeFile(const std::filesystem::path& file, std::vector<uint8_t>& out);

}  // namespace board
