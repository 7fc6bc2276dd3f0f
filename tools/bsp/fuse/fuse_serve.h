#pragma once
// Serves a FUSE filesystem at a directory in the foreground until it is unmounted (umount DIR)
// or the process gets SIGINT, SIGTERM or SIGHUP; then unmounts it. Requests are answered one
// at a time, on this thread.
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "tools/bsp/fuse/fuse_api.h"

namespace bsp::fuse {

struct ServeOptions {
    std::string fsname;   // the source column of the mount table
    std::string subtype;  // the mount shows as fuse.SUBTYPE
};

// A served file's status: its mode and size, owned by the user serving it, every time `when`.
void FillStat(struct stat* st, mode_t mode, off_t size, time_t when);

// False with `error` when `dir` is not a directory to mount on; checked again by Serve.
bool CheckMountPoint(const std::filesystem::path& dir, std::string& error);

// `mounted` runs once the directory is mounted. False with `error` when it cannot be mounted.
bool Serve(const std::filesystem::path& dir, const fuse_operations& operations, void* data,
           const ServeOptions& options, const std::function<void()>& mounted, std::string& error);

}  // namespace bsp::fuse
