/*
 * Saves and restores the board's state as one file per part plus a marker file. Parts are
 * registered first; LoadFrom then fills them from a directory and runs the fallbacks of those it
 * did not load, and SaveTo skips the parts that have not changed. To tell that, a part remembers
 * what its file held in onDisk and onDiskKnown, which count only for knownDir_, the directory of
 * the last complete load. For any other directory the files themselves are compared.
 */
#include "board/profile/state_registry.h"

#include "board/profile/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace board {

namespace {

// A part's name becomes its file name: with no dots or slashes it cannot lead out of the
// directory, and with no capitals two names cannot differ by case alone.
bool ValidName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

// The largest part is the 16 MiB flash image; anything far larger is not a board state.
constexpr uint64_t kMaxPartBytes = 32u << 20;
constexpr uint64_t kMaxMarkerBytes = 4096;

std::filesystem::path PartFile(const std::filesystem::path& dir, const std::string& name) {
    return dir / (name + ".bin");
}


}  // namespace

void StateRegistry::Add(std::string name, Saver save, Loader load, Fallback fallback,
                        Same same) {
    Part part;
    part.name = std::move(name);
    part.save = std::move(save);
    part.load = std::move(load);
    part.fallback = std::move(fallback);
    part.same = std::move(same);
    AddPart(std::move(part));
}

void StateRegistry::AddFile(std::string name, FilePart file) {
    Part part;
    part.name = std::move(name);
    // Taken out before file is moved away, so that AddPart and RunFallbacks treat both kinds of
    // part alike.
    part.fallback = std::move(file.fallback);
    part.isFile = true;
    part.file = std::move(file);
    AddPart(std::move(part));
}

void StateRegistry::AddPart(Part part) {
    // A bad or duplicate name is a programming error in the board model itself.
    if (!ValidName(part.name) || Has(part.name)) {
        std::fprintf(stderr, "board state: bad or duplicate part name \"%s\"\n",
                     part.name.c_str());
        std::abort();
    }
    // Outside the deferring phase the fallback runs now and is cleared, so a later LoadFrom does
    // not run it again. While deferring, it waits for RunFallbacks, which drops it unused if the
    // part was loaded.
    if (part.fallback && !deferring_) {
        part.fallback();
        part.fallback = nullptr;
    }
    parts_.push_back(std::move(part));
}

std::string StateRegistry::SaveFilePart(const Part& p, const std::filesystem::path& dir,
                                        bool& wrote) const {
    const std::filesystem::path file = PartFile(dir, p.name);
    const bool known = p.onDiskKnown && dir == knownDir_;
    if (known && p.file.unchanged()) return {};
    const auto [data, size] = p.file.bytes();
    if (!known && FileHoldsExactly(file, data, size)) return {};
    std::string err = WriteFileAtomically(file, data, size);
    if (!err.empty()) return err;
    wrote = true;
    // The part takes the new file over, so that its next save compares against that.
    uint64_t written = 0;
    // Only a save to the known directory reopens the file; elsewhere fd stays -1 and the flag is
    // cleared below. A failed reopen is no save error, as the data is already written and just the
    // shortcut is lost.
    const int fd = known ? OpenRegularFile(file, kMaxPartBytes, written, err) : -1;
    // The descriptor is closed right after this call, as it is after load in LoadParts, so a part
    // cannot go on using it.
    const bool takenOver = fd >= 0 && p.file.saved(fd, written);
    if (fd >= 0) ::close(fd);
    // Otherwise the next save compares with the file itself.
    if (!takenOver) p.onDiskKnown = false;
    return {};
}

void StateRegistry::RunFallbacks() {
    for (Part& p : parts_) {
        if (p.fallback && !p.loaded) p.fallback();
        p.fallback = nullptr;
    }
    // From here on, AddPart runs the fallback of a new part at once.
    deferring_ = false;
}

bool StateRegistry::Has(const std::string& name) const {
    for (const Part& p : parts_) {
        if (p.name == name) return true;
    }
    return false;
}

std::vector<std::string> StateRegistry::GetNames() const {
    std::vector<std::string> out;
    for (const Part& p : parts_) out.push_back(p.name);
    return out;
}

std::string StateRegistry::SaveTo(const std::filesystem::path& dir) const {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return "board state directory " + dir.string() + ": cannot create: " + ec.message();
    if (!std::filesystem::is_directory(dir, ec)) {
        return "board state directory " + dir.string() + ": not a directory";
    }
    // The parts first, the marker last: a directory with a marker has a complete set of files.
    bool wrote = false;
    for (const Part& p : parts_) {
        if (p.isFile) {
            std::string err = SaveFilePart(p, dir, wrote);
            if (!err.empty()) return "board state directory " + dir.string() + ": " + err;
            continue;
        }
        // Unchanged parts are not written again.
        const bool known = p.onDiskKnown && dir == knownDir_;
        // The cheapest test comes first: same can compare the live state with the remembered bytes
        // before save has to build a blob.
        if (known && p.same && p.same(p.onDisk)) continue;
        std::vector<uint8_t> blob = p.save();
        if (known && p.onDisk == blob) continue;
        std::vector<uint8_t> onDisk;
        // In a directory that is not the known one, a file that cannot be read or differs is
        // simply written.
        if (!known && ReadWholeFile(PartFile(dir, p.name), onDisk) && onDisk == blob) continue;
        std::string err = WriteFileAtomically(PartFile(dir, p.name), blob.data(), blob.size());
        if (!err.empty()) return "board state directory " + dir.string() + ": " + err;
        // A save elsewhere leaves onDisk alone, because it describes the file in knownDir_.
        if (known) p.onDisk = std::move(blob);
        wrote = true;
    }
    // Nothing changed in a directory whose marker was read: it stays complete as it is.
    if (!wrote && markerKnown_ && dir == knownDir_) return {};
    // Also reached when no part was written but the directory is not the known one, since nothing
    // has shown that it holds a valid marker.
    std::string err = WriteFileAtomically(dir / kMarkerFile, kMarker, std::strlen(kMarker));
    if (!err.empty()) return "board state directory " + dir.string() + ": " + err;
    return {};
}

std::string StateRegistry::LoadFrom(const std::filesystem::path& dir) {
    std::string error = LoadParts(dir);
    // Runs after a failed load too, so the parts not reached before the error still get their
    // fallbacks.
    RunFallbacks();
    return error;
}

std::string StateRegistry::LoadParts(const std::filesystem::path& dir) {
    const std::string where = "board state directory " + dir.string();
    std::error_code ec;
    // A missing directory, like an empty one below, is a new board and not an error: nothing is
    // loaded and the fallbacks supply the state.
    if (!std::filesystem::exists(dir, ec)) return {};
    if (!std::filesystem::is_directory(dir, ec)) return where + ": not a directory";
    if (std::filesystem::is_empty(dir, ec)) return {};
    std::vector<uint8_t> marker;
    std::string err;
    // symlink_status does not follow links, so a dangling link counts as present and fails in the
    // read below, instead of being reported as no marker.
    if (!std::filesystem::exists(std::filesystem::symlink_status(dir / kMarkerFile, ec))) {
        return where + ": not a board state directory (no " + kMarkerFile + " file)";
    }
    if (!ReadRegularFile(dir / kMarkerFile, kMaxMarkerBytes, marker, err)) return where + ": " + err;
    if (std::string(marker.begin(), marker.end()) != kMarker) {
        std::string first(marker.begin(), marker.end());
        // Quotes the first line, at most 40 characters of it, so that a damaged marker cannot
        // flood the message.
        first = first.substr(0, first.find('\n')).substr(0, 40);
        return where + ": unsupported or damaged " + kMarkerFile + " marker \"" + first +
               "\" (expected \"bsp board state 1\")";
    }
    markerKnown_ = true;
    for (Part& p : parts_) {
        const std::filesystem::path file = PartFile(dir, p.name);
        // A part without a file is left unloaded for its fallback, so a directory saved before the
        // part existed still loads.
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) continue;
        if (p.isFile) {
            uint64_t size = 0;
            const int fd = OpenRegularFile(file, kMaxPartBytes, size, err);
            if (fd < 0) return where + ": " + err;
            err = p.file.load(fd, size);
            ::close(fd);
            if (!err.empty()) return where + ": part \"" + p.name + "\": " + err;
            p.loaded = true;
            p.onDiskKnown = true;
            continue;
        }
        std::vector<uint8_t> blob;
        if (!ReadRegularFile(file, kMaxPartBytes, blob, err)) return where + ": " + err;
        err = p.load(blob);
        if (!err.empty()) return where + ": part \"" + p.name + "\": " + err;
        p.loaded = true;
        p.onDisk = std::move(blob);
        p.onDiskKnown = true;
    }
    // Set once all parts are through; an error return above leaves it as it was, and SaveTo does
    // not take this directory as known on the strength of a partial load.
    knownDir_ = dir;
    return {};
}

}  // namespace board
