/*
 * Serves a board's variables as files through FUSE. MountVariables takes hold of the board, claims
 * the mount and hands libfuse a table of callbacks together with a Served record. The callbacks
 * find that record through Current() and pass the work to its VariableFilesystem, whose results
 * they return as FUSE expects: zero or a count on success, a negative errno on failure. Open and
 * Create store a handle that Read, Write and Release then use, while the other callbacks go by
 * path.
 */
#include "tools/bsp/efivarfs/efivarfs_mount.h"

#include <linux/fs.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "tools/bsp/efivarfs/variable_filesystem.h"
#include "tools/bsp/fuse/fuse_serve.h"
#include "tools/bsp/fuse/mount_claim.h"

namespace bsp::efivarfs {
namespace {

// What the callbacks share. It does not own the filesystem, which must outlive the serving loop.
struct Served {
    VariableFilesystem* files;
    time_t mountedAt;
};

// Works only inside a FUSE callback, where libfuse has a context whose private_data is the Served
// record given to Serve.
Served& Current() { return *static_cast<Served*>(fuse_get_context()->private_data); }

void* Init(fuse_conn_info* conn, fuse_config* config) {
    // A write must arrive whole: the largest the kernel allows, far above any variable.
    conn->max_write = kMaxWrite;
    // Without this capability the kernel keeps at most one read and one write pending per file
    // handle, so direct requests on a handle do not overlap.
    conn->want &= ~FUSE_CAP_ASYNC_DIO;
    // Every request reaches the variables: no cached sizes, names or pages.
    config->direct_io = 1;
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    // Deleting a file that is still open reaches Unlink at once; otherwise libfuse would rename it
    // to a hidden file first, which would here mean a variable of another name.
    config->hard_remove = 1;
    // libfuse replaces private_data with whatever init returns, so the same pointer must go back
    // or Current() would break.
    return fuse_get_context()->private_data;
}

// The time of mounting stands in for file times. It is read through Current(), so this too must
// run within a callback.
void Fill(struct stat* st, const FileStat& file) {
    fuse::FillStat(st, file.directory ? (S_IFDIR | 0755) : (S_IFREG | 0644),
                   static_cast<off_t>(file.size), Current().mountedAt);
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
    FileStat file;
    if (const int error = Current().files->Stat(path, file)) return error;
    Fill(st, file);
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOTDIR;
    std::vector<std::string> names;
    if (const int error = Current().files->List(names)) return error;
    struct stat st;
    // One stat buffer serves both kinds of entry: first as a directory for the two dot names, then
    // as a file for the variables.
    Fill(&st, {true, 0});
    fill(buffer, ".", &st, 0, FUSE_FILL_DIR_PLUS);
    fill(buffer, "..", &st, 0, FUSE_FILL_DIR_PLUS);
    // The listing gives size 0 for variables instead of looking each one up; the real size comes
    // from GetAttr, which the zero attribute timeout makes the kernel ask again.
    Fill(&st, {false, 0});
    for (const std::string& name : names) fill(buffer, name.c_str(), &st, 0, FUSE_FILL_DIR_PLUS);
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    uint64_t handle = 0;
    if (const int error = Current().files->Open(path, fi->flags, handle)) return error;
    // The handle travels in fi->fh, the only link between this open and the later reads, writes
    // and release.
    fi->fh = handle;
    fi->direct_io = 1;
    return 0;
}

int Create(const char* path, mode_t, fuse_file_info* fi) {
    uint64_t handle = 0;
    if (const int error = Current().files->Create(path, fi->flags, handle)) return error;
    fi->fh = handle;
    fi->direct_io = 1;
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    std::vector<uint8_t> bytes;
    const int count = Current().files->Read(fi->fh, offset, size, bytes);
    // A negative count is an error and zero is the end of the file; neither leaves anything to
    // copy. The copy takes the length of the vector, which must therefore stay within the
    // requested size.
    if (count > 0) std::memcpy(buffer, bytes.data(), bytes.size());
    return count;
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    return Current().files->Write(
        fi->fh, offset, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(buffer), size));
}

int Release(const char*, fuse_file_info* fi) {
    Current().files->Release(fi->fh);
    return 0;
}

int Unlink(const char* path) { return Current().files->Unlink(path); }

// The length asked for is not passed on, so the filesystem decides from the path alone.
int Truncate(const char* path, off_t, fuse_file_info*) { return Current().files->Truncate(path); }

// Times are not kept; `touch` on a variable file changes nothing and succeeds.
int Utimens(const char*, const timespec[2], fuse_file_info*) { return 0; }

// The immutable flag: FS_IOC_GETFLAGS/SETFLAGS, and the extended-flags pair the kernel sends
// when it needs the flags before changing them.
int Ioctl(const char* path, unsigned int cmd, void*, fuse_file_info*, unsigned int flags,
          void* data) {
    // Flags are handled for files only; a request on a directory gets the usual answer for an
    // unsupported ioctl.
    if (flags & FUSE_IOCTL_DIR) return -ENOTTY;
    VariableFilesystem& files = *Current().files;
    unsigned value = 0;
    switch (cmd) {
        case FS_IOC_GETFLAGS:
        case FS_IOC32_GETFLAGS: {
            const int error = files.GetFlags(path, value);
            // Both forms of the request carry a 32-bit flag word, although the native request
            // number is defined with a long, so four bytes are copied.
            if (error == 0) std::memcpy(data, &value, sizeof value);
            return error;
        }
        case FS_IOC_SETFLAGS:
        case FS_IOC32_SETFLAGS:
            std::memcpy(&value, data, sizeof value);
            return files.SetFlags(path, value);
        case FS_IOC_FSGETXATTR: {
            const int error = files.GetFlags(path, value);
            if (error != 0) return error;
            fsxattr attributes{};
            // Of the flags, only the immutable bit is translated to its extended counterpart; the
            // remaining fields stay zero from the initialisation.
            attributes.fsx_xflags = (value & FS_IMMUTABLE_FL) ? FS_XFLAG_IMMUTABLE : 0;
            std::memcpy(data, &attributes, sizeof attributes);
            return 0;
        }
        case FS_IOC_FSSETXATTR: {
            fsxattr attributes;
            std::memcpy(&attributes, data, sizeof attributes);
            // Another extended flag is refused outright, since dropping it silently would report a
            // success that did not happen.
            if (attributes.fsx_xflags & ~static_cast<unsigned>(FS_XFLAG_IMMUTABLE))
                return -EOPNOTSUPP;
            // The request states the whole new set of flags, so a missing immutable bit clears the
            // flag.
            return files.SetFlags(
                path, (attributes.fsx_xflags & FS_XFLAG_IMMUTABLE) ? FS_IMMUTABLE_FL : 0);
        }
        default:
            return -ENOTTY;
    }
}

// Callbacks not set here stay null from the initialisation, which leaves them to libfuse's own
// handling.
fuse_operations Operations() {
    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.create = Create;
    ops.read = Read;
    ops.write = Write;
    ops.release = Release;
    ops.unlink = Unlink;
    ops.truncate = Truncate;
    ops.utimens = Utimens;
    ops.ioctl = Ioctl;
    return ops;
}

}  // namespace

// Checks the mount point before taking the board, so a bad directory never holds one up. The claim
// comes after Start because it needs the board's directory. The board, claim, filesystem and
// Served record are locals that must live until Serve returns; they are then destroyed in reverse
// order, the filesystem before the board it uses.
bool MountVariables(const std::string& boardOption, const std::filesystem::path& dir,
                    const MountMessages& messages, std::string& error) {
    if (!fuse::CheckMountPoint(dir, error)) return false;
    core::HeldBoard board(boardOption, core::HeldBoard::Needs::kVariables);
    if (!board.Start(error)) return false;
    fuse::MountClaim claim;
    if (!claim.Take("efivarfs", board.Directory(), error)) return false;
    // Named so, a command waiting for the board names what holds it.
    ::prctl(PR_SET_NAME, "bsp var mount");
    VariableFilesystem files(board, messages.warn);
    Served served{&files, std::time(nullptr)};
    const fuse_operations ops = Operations();
    return fuse::Serve(
        dir, ops, &served, {"bsp", "efivarfs"},
        [&] {
            messages.note("the variables of board " + board.Directory().string() + " at " +
                          dir.string() + " (EFIVARFS_PATH=" + dir.string() +
                          "/); Ctrl-C or 'umount " + dir.string() + "' ends it");
        },
        error);
}

}  // namespace bsp::efivarfs
