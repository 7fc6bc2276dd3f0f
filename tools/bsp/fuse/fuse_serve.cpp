/*
 * Builds the common ground for FUSE bridges: a mount point check, a stat filler and a blocking
 * serve loop. Serve checks the directory, creates the libfuse handle, mounts it, reports through
 * `mounted`, then answers requests until the loop ends and takes everything down in reverse order.
 */
#include "tools/bsp/fuse/fuse_serve.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace bsp::fuse {

void FillStat(struct stat* st, mode_t mode, off_t size, time_t when) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = mode;
    st->st_nlink = S_ISDIR(mode) ? 2 : 1;
    st->st_size = size;
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    st->st_atime = st->st_mtime = st->st_ctime = when;
}

bool CheckMountPoint(const std::filesystem::path& dir, std::string& error) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
        error = "cannot mount at " + dir.string() + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = "cannot mount at " + dir.string() + ": not a directory";
        return false;
    }
    return true;
}

bool Serve(const std::filesystem::path& dir, const fuse_operations& operations, void* data,
           const ServeOptions& options, const std::function<void()>& mounted, std::string& error) {
    if (!CheckMountPoint(dir, error)) return false;
    std::string program = "bsp";
    // With fsname "bsp" and subtype "hwmon" this gives "-ofsname=bsp,subtype=hwmon".
    std::string mountOptions = "-ofsname=" + options.fsname + ",subtype=" + options.subtype;
    std::vector<char*> argv = {program.data(), mountOptions.data()};
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
    struct fuse* f = fuse_new(&args, &operations, sizeof operations, data);
    if (f == nullptr) {
        error = "cannot start the filesystem (libfuse refused its options)";
        return false;
    }
    if (fuse_mount(f, dir.c_str()) != 0) {
        fuse_destroy(f);
        error =
            "cannot mount at " + dir.string() + " (is /dev/fuse there, and may this user mount?)";
        return false;
    }
    fuse_session* session = fuse_get_session(f);
    const bool handlers = fuse_set_signal_handlers(session) == 0;
    // Runs before the loop starts, so a callback that looked into the mounted directory would wait
    // for answers this thread is not giving yet.
    mounted();
    const int loop = fuse_loop(f);
    // Removed only if they were installed here.
    if (handlers) fuse_remove_signal_handlers(session);
    fuse_unmount(f);
    fuse_destroy(f);
    fuse_opt_free_args(&args);
    // A signal can end the loop with a positive value, which counts as a normal end; a negative
    // one is an errno.
    if (loop < 0) {
        error = std::string("serving the filesystem failed: ") + std::strerror(-loop);
        return false;
    }
    return true;
}

}  // namespace bsp::fuse
