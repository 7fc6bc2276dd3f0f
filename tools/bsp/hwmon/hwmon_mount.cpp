/*
 * Presents one sensor chip as a flat directory of attribute files through libfuse callbacks.
 * MountSensors builds the chip description, holds and claims the board, and passes a Served on its
 * stack as libfuse's private data; the callbacks get it back through Current. Open hands out a
 * handle, Read and Write look it up and reach the chip through WithChip, and Release forgets it.
 * Requests come one at a time, so the handle maps need no lock.
 */
#include "tools/bsp/hwmon/hwmon_mount.h"

#include <sys/prctl.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>

#include "tools/bsp/fuse/fuse_serve.h"
#include "tools/bsp/fuse/mount_claim.h"
#include "tools/core/held_board.h"
#include "tools/core/sensors/hwmon_chip.h"

namespace bsp::hwmon {
namespace {

constexpr const char* kDevice = "device";
// Every sysfs attribute has this size, whatever it holds.
constexpr off_t kAttributeSize = 4096;
// One hour, in the seconds libfuse expects.
constexpr double kCacheSeconds = 3600;

// The state of one mount. `chip` and `board` are borrowed from MountSensors, whose locals outlive
// the serve loop.
struct Served {
    const core::HwmonChip* chip;
    core::HeldBoard* board;
    std::string device;
    std::function<void(const std::string&)> warn;
    time_t mountedAt;
    std::map<uint64_t, std::string> open;  // handle -> attribute, with its text once read
    // Keyed by the same handle as `open`; nullopt until a read succeeds. Open adds to both maps
    // and Release erases from both.
    std::map<uint64_t, std::optional<std::string>> texts;
    uint64_t nextHandle = 1;
};

// Valid only inside a libfuse callback, since the context belongs to the request being handled.
Served& Current() { return *static_cast<Served*>(fuse_get_context()->private_data); }

void* Init(fuse_conn_info*, fuse_config* config) {
    // Every read reaches the chip (no cached pages), while the files, their modes and sizes
    // never change: the kernel keeps those, which spares a tool a request per file it looks at.
    config->direct_io = 1;
    config->attr_timeout = kCacheSeconds;
    config->entry_timeout = kCacheSeconds;
    // Names that do not exist are remembered too, which holds because the set of attributes is
    // fixed for the life of the mount.
    config->negative_timeout = kCacheSeconds;
    // libfuse replaces its private data with what init returns, so returning anything else would
    // break Current for each later callback.
    return fuse_get_context()->private_data;
}

// Takes names directly under the root: "/temp1_input" is looked up as "temp1_input", while "/a/b"
// gives null.
const core::HwmonChip::Attribute* AttributeOf(const char* path) {
    if (path[0] != '/' || std::strchr(path + 1, '/') != nullptr) return nullptr;
    return Current().chip->Find(path + 1);
}

void Fill(struct stat* st, mode_t mode, off_t size) {
    fuse::FillStat(st, mode, size, Current().mountedAt);
}

mode_t ModeOf(const core::HwmonChip::Attribute& a) { return S_IFREG | (a.writable ? 0644 : 0444); }

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
    Served& s = Current();
    if (std::strcmp(path, "/") == 0) {
        Fill(st, S_IFDIR | 0755, 0);
        return 0;
    }
    if (!s.device.empty() && std::strcmp(path + 1, kDevice) == 0) {
        // A symbolic link's size is the length of its target.
        Fill(st, S_IFLNK | 0777, static_cast<off_t>(s.device.size()));
        return 0;
    }
    const core::HwmonChip::Attribute* a = AttributeOf(path);
    if (a == nullptr) return -ENOENT;
    Fill(st, ModeOf(*a), kAttributeSize);
    return 0;
}

int ReadLink(const char* path, char* buffer, size_t size) {
    Served& s = Current();
    if (s.device.empty() || std::strcmp(path, "/device") != 0) return -ENOENT;
    if (size == 0) return -EINVAL;
    // A target too long for the buffer is cut, leaving room for the ending zero: with size 5 and a
    // target of 8 characters, 4 are copied.
    const size_t n = std::min(size - 1, s.device.size());
    std::memcpy(buffer, s.device.data(), n);
    buffer[n] = 0;
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOTDIR;
    Served& s = Current();
    struct stat st;
    Fill(&st, S_IFDIR | 0755, 0);
    // Offset 0 tells libfuse that the whole listing comes in one pass, so the callback's own
    // offset can be ignored.
    fill(buffer, ".", &st, 0, FUSE_FILL_DIR_PLUS);
    fill(buffer, "..", &st, 0, FUSE_FILL_DIR_PLUS);
    if (!s.device.empty()) {
        Fill(&st, S_IFLNK | 0777, static_cast<off_t>(s.device.size()));
        fill(buffer, kDevice, &st, 0, FUSE_FILL_DIR_PLUS);
    }
    // libsensors takes the kind of each entry from the listing: it must carry the mode.
    for (const core::HwmonChip::Attribute& a : s.chip->Attributes()) {
        Fill(&st, ModeOf(a), kAttributeSize);
        fill(buffer, a.name.c_str(), &st, 0, FUSE_FILL_DIR_PLUS);
    }
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    const core::HwmonChip::Attribute* a = AttributeOf(path);
    if (a == nullptr) return -ENOENT;
    // The mode bits alone do not stop the open: unless mounted with default_permissions, FUSE
    // leaves access checks to the filesystem.
    if ((fi->flags & O_ACCMODE) != O_RDONLY && !a->writable) return -EACCES;
    Served& s = Current();
    // Handles count up and are not reused, so two openings of one attribute keep separate texts.
    fi->fh = s.nextHandle++;
    fi->direct_io = 1;
    s.open[fi->fh] = a->name;
    s.texts[fi->fh] = std::nullopt;
    return 0;
}

// Runs `work` on the chip of the held board; EBUSY when the board cannot be had now.
int WithChip(const std::function<int(core::MonitorChip&, core::HeldBoard::Access&)>& work) {
    // `work` returns 0 or a positive errno, as does this function; the callbacks negate it for
    // libfuse. The chip object lives only as long as the board access, so `work` must not keep it.
    Served& s = Current();
    int result = 0;
    std::string error;
    const bool held = s.board->Use(
        [&](core::HeldBoard::Access& access) {
            core::MonitorChip chip(access.Board().GetMachine());
            result = work(chip, access);
        },
        error);
    if (!held) {
        s.warn(error);
        return EBUSY;
    }
    return result;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    Served& s = Current();
    const auto it = s.open.find(fi->fh);
    if (it == s.open.end()) return -EBADF;
    std::optional<std::string>& text = s.texts[fi->fh];
    // A read at offset 0 takes a fresh value; later offsets continue in the saved text, so a value
    // read in pieces does not mix two readings. If the chip read fails, the text stays nullopt and
    // the next read tries again at whatever offset.
    if (offset == 0 || !text) {
        text = s.chip->FixedText(it->second);
        if (!text) {
            std::string fresh;
            const int error = WithChip([&](core::MonitorChip& chip, core::HeldBoard::Access&) {
                return s.chip->Read(it->second, chip, fresh);
            });
            if (error != 0) return -error;
            text = std::move(fresh);
        }
    }
    // Clamped so that reading past the end returns 0 bytes, the end of file: for a text of 6
    // bytes, offset 0 gives up to 6 and offset 6 gives 0.
    const size_t from = std::min(static_cast<size_t>(offset), text->size());
    const size_t count = std::min(size, text->size() - from);
    std::memcpy(buffer, text->data() + from, count);
    return static_cast<int>(count);
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    Served& s = Current();
    const auto it = s.open.find(fi->fh);
    if (it == s.open.end()) return -EBADF;
    // A value must arrive whole in one write; a continuation at a later offset is refused.
    if (offset != 0) return -EINVAL;
    const int error = WithChip([&](core::MonitorChip& chip, core::HeldBoard::Access& access) {
        const int result = s.chip->Write(it->second, std::string_view(buffer, size), chip);
        std::string saveError;
        // Saved while the board is still held, and only after the chip accepted the value. A
        // failed save makes the write fail with EIO.
        if (result == 0 && !access.Save(saveError)) {
            s.warn("the write to " + it->second + " was not saved: " + saveError);
            return EIO;
        }
        return result;
    });
    // The whole input counts as taken, so the writer does not send a remainder.
    return error != 0 ? -error : static_cast<int>(size);
}

int Release(const char*, fuse_file_info* fi) {
    Served& s = Current();
    s.open.erase(fi->fh);
    s.texts.erase(fi->fh);
    return 0;
}

// `echo 1 > pwm1_enable` opens with O_TRUNC; an attribute has nothing to cut.
int Truncate(const char* path, off_t, fuse_file_info*) {
    const core::HwmonChip::Attribute* a = AttributeOf(path);
    if (a == nullptr) return -ENOENT;
    return a->writable ? 0 : -EACCES;
}

fuse_operations Operations() {
    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readlink = ReadLink;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.release = Release;
    ops.truncate = Truncate;
    return ops;
}

}  // namespace

// The order matters: the cheap directory check comes first, the sensors are read before the board
// is held, and the claim needs the directory of the started board. Each step that fails returns
// with `error`, and the destructors release what was taken.
bool MountSensors(const MountRequest& request, const MountMessages& messages, std::string& error) {
    if (!fuse::CheckMountPoint(request.dir, error)) return false;
    // The labels and limits as bsp sensors shows them, read once through the item provider.
    core::SessionOptions options;
    options.board = request.boardOption;
    const std::optional<core::SensorsView> view = core::ReadSensors(options, error);
    if (!view) return false;
    const core::HwmonChip chip(*view);
    core::HeldBoard board(request.boardOption, core::HeldBoard::Needs::kMachine);
    if (!board.Start(error)) return false;
    fuse::MountClaim claim;
    if (!claim.Take("hwmon", board.Directory(), error)) return false;
    // Named so, a command waiting for the board names what holds it.
    ::prctl(PR_SET_NAME, "bsp hwmon mount");  // the 15 characters a name may have
    // The braces follow the order of Served's fields; the last three are the empty maps and the
    // first handle.
    Served served{&chip, &board, request.device, messages.warn, std::time(nullptr), {}, {}, 1};
    const fuse_operations ops = Operations();
    return fuse::Serve(
        request.dir, ops, &served, {"bsp", "hwmon"},
        [&] {
            messages.note("the hardware monitor of board " + board.Directory().string() + " at " +
                          request.dir.string() + " (" + view->chip + "); Ctrl-C or 'umount " +
                          request.dir.string() + "' ends it");
        },
        error);
}

}  // namespace bsp::hwmon
