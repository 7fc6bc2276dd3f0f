#pragma once
// The efivarfs directory of the board's variables, without the FUSE plumbing: every answer is
// 0 (or a count) or a negative errno, as efivarfs gives it. Each request goes to the driver's
// variable services on the OS path, on the board held for the request; a write that the
// services accept is saved to the board's state before it is acknowledged.
//
// What lives only here, as in the kernel's inodes: the immutable flags (each file starts with
// the one efivarfs gives it), files created and not yet written, and open files.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tools/core/held_board.h"
#include "tools/core/variable_files.h"

namespace bsp::efivarfs {

// A write this large may be the first piece of one the kernel split, which must not be
// stored alone: it is refused as too large (no variable of the store comes near it). The
// kernel splits a write only at its largest request (at least 32 pages), which the mount raises
// to kMaxWrite.
inline constexpr size_t kLargestWrite = 124 * 1024;
inline constexpr unsigned kMaxWrite = 1024 * 1024;

struct FileStat {
    bool directory = false;
    uint64_t size = 0;
};

class VariableFilesystem {
  public:
    // `warn` gets why a request found no board (it is answered with EBUSY).
    VariableFilesystem(core::HeldBoard& board, std::function<void(const std::string&)> warn)
        : board_(board), warn_(std::move(warn)) {}

    // `path` as FUSE gives it: "/" or "/Name-GUID".
    int Stat(const char* path, FileStat& stat);
    // The file names, in the order the variable services list them.
    int List(std::vector<std::string>& names);

    // Open and create give a handle for the calls that follow, up to Release.
    int Open(const char* path, int flags, uint64_t& handle);
    int Create(const char* path, int flags, uint64_t& handle);
    int Read(uint64_t handle, off_t offset, size_t size, std::vector<uint8_t>& out);
    int Write(uint64_t handle, off_t offset, std::span<const uint8_t> bytes);
    void Release(uint64_t handle);

    int Unlink(const char* path);
    // Truncation leaves the variable as it is (tools open with O_TRUNC before they write).
    int Truncate(const char* path);

    // The flags FS_IOC_GETFLAGS reads (FS_IMMUTABLE_FL or 0); only that flag can be set.
    int GetFlags(const char* path, unsigned& flags);
    int SetFlags(const char* path, unsigned flags);

  private:
    struct OpenFile {
        core::VariableRef variable;
        std::string key;
        bool writable = false;
        bool created = false;  // by this handle: it may write although the file is immutable
        bool append = false;   // opened with O_APPEND
        std::optional<std::vector<uint8_t>> content;  // read at offset 0, for reads further on
    };

    // The variable a path names and its key (the file name in its lower-case form).
    std::optional<core::VariableRef> Parse(const char* path, std::string& key) const;
    bool Immutable(const core::VariableRef& variable, const std::string& key) const;
    // The variable's file content, or the errno.
    int Content(const core::VariableRef& variable, std::vector<uint8_t>& content);
    // 0 when the variable or a created file is there, else ENOENT (or why it cannot be told).
    int Exists(const core::VariableRef& variable, const std::string& key);
    // The variable is gone: its file's flags go with it.
    void Forget(const std::string& key);
    // Runs `work` on the held board; EBUSY when the board cannot be had now.
    int WithBoard(const std::function<int(core::HeldBoard::Access&)>& work);

    core::HeldBoard& board_;
    std::function<void(const std::string&)> warn_;
    std::map<std::string, bool> immutable_;  // flags changed from the default
    std::set<std::string> created_;          // files created and not yet written
    std::map<uint64_t, OpenFile> open_;
    uint64_t nextHandle_ = 1;
};

}  // namespace bsp::efivarfs
