/*
 * Saves the registered parts to the state directory and loads them back, writing as little as it
 * can. LoadFrom records for a part what its file held and which file it was; SaveTo uses that to
 * skip unchanged parts and to refuse a file that was swapped since. The record counts only for the
 * directory last loaded, knownDir_; for another one the files themselves are compared. Parts have
 * to be added before LoadFrom, which looks only for files of registered names. The saving methods
 * are const but update the mutable record.
 */
#include "board/profile/state_registry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/profile/file_io.h"
#include "board/profile/state_directory.h"

namespace board {

namespace {

// Without dots and slashes a name cannot lead out of the directory, and without capitals two names
// cannot clash on a file system that ignores case.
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
constexpr size_t kMarkerShown = 40;

std::string PartFile(const std::string& name) { return name + ".bin"; }

// The start of a file's first line, with what is not printable escaped.
std::string Excerpt(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < kMarkerShown && bytes[i] != '\n'; ++i) {
        const uint8_t c = bytes[i];
        // Quotes and backslashes are escaped as well, since the message puts the excerpt in
        // quotes: the bytes 61 1b 22 give a\x1b\x22.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

// True when the state file `name` holds exactly these bytes.
bool Holds(const StateDirectory& dir, const std::string& name, const void* data, size_t size) {
    uint64_t fileSize = 0;
    FileIdentity identity;
    std::string error;
    // A missing or refused file counts as not equal, without a message; the caller goes on to
    // Replace, which makes its own checks.
    const int fd = dir.OpenFile(name, kMaxPartBytes, fileSize, identity, error);
    if (fd < 0) return false;
    const bool same = fileSize == size && OpenFileHoldsExactly(fd, data, size);
    ::close(fd);
    return same;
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
    // Moved out before `file` itself, so that AddPart and RunFallbacks find the fallback in one
    // place for both kinds of part.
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
    // Cleared once run, or RunFallbacks would run it a second time over state changed since.
    if (part.fallback && !deferring_) {
        part.fallback();
        part.fallback = nullptr;
    }
    parts_.push_back(std::move(part));
}

// Paths are compared as written, so the same directory under another spelling counts as unknown
// and its files are read and compared.
bool StateRegistry::Known(const Part& p, const StateDirectory& dir) const {
    return p.onDiskKnown && dir.Path() == knownDir_;
}

FileIdentity StateRegistry::Expected(const Part& p, const StateDirectory& dir) const {
    // The file as this board loaded it (none when there was none), else whatever is there.
    return dir.Path() == knownDir_ ? p.onDiskId : dir.Identity(PartFile(p.name));
}

// Tries the cheapest way first: nothing when unchanged, then an update in place, then a comparison
// with the file if its content is not known, and last a whole replacement.
std::string StateRegistry::SaveFilePart(const Part& p, const StateDirectory& dir,
                                        bool& wrote) const {
    const std::string name = PartFile(p.name);
    const bool known = Known(p, dir);
    if (known && p.file.unchanged()) return {};
    std::string error;
    if (known && p.file.update) {
        const int fd = dir.OpenForUpdate(name, p.onDiskId, error);
        if (fd < 0) return error;
        const FilePart::Update result = p.file.update(fd, error);
        ::close(fd);
        if (result == FilePart::Update::kFailed) return dir.FilePath(name).string() + ": " + error;
        if (result == FilePart::Update::kDone) {
            wrote = true;
            return {};
        }
    }
    // Reached also after kWholeFile, when the part could not tell what changed.
    const auto [data, size] = p.file.bytes();
    if (!known && Holds(dir, name, data, size)) return {};
    FileIdentity written;
    int fd = -1;
    error = dir.Replace(name, data, size, Expected(p, dir), written, &fd);
    if (!error.empty()) return error;
    wrote = true;
    // The part takes the new file over, so that its next save compares against that (and
    // writes only what changed since); otherwise the next save compares with the file itself.
    const bool sameDir = dir.Path() == knownDir_;
    // A copy saved elsewhere is not handed to the part, which stays with the file of knownDir_.
    const bool takenOver = sameDir && fd >= 0 && p.file.saved(fd, size);
    if (fd >= 0) ::close(fd);
    p.onDiskKnown = takenOver;
    // Recorded even when the part did not take the file over; with the old identity the next save
    // would refuse the file written here.
    if (sameDir) p.onDiskId = written;
    return {};
}

std::string StateRegistry::SaveBlobPart(const Part& p, const StateDirectory& dir,
                                        bool& wrote) const {
    // Unchanged parts are not written again.
    const bool known = Known(p, dir);
    if (known && p.same && p.same(p.onDisk)) return {};
    std::vector<uint8_t> blob = p.save();
    if (known && p.onDisk == blob) return {};
    const std::string name = PartFile(p.name);
    if (!known && Holds(dir, name, blob.data(), blob.size())) return {};
    FileIdentity written;
    std::string error = dir.Replace(name, blob.data(), blob.size(), Expected(p, dir), written);
    if (!error.empty()) return error;
    wrote = true;
    // onDisk describes knownDir_ only, so a save to another directory leaves the record alone.
    if (dir.Path() == knownDir_) {
        p.onDisk = std::move(blob);
        p.onDiskKnown = true;
        p.onDiskId = written;
    }
    return {};
}

void StateRegistry::RunFallbacks() {
    for (Part& p : parts_) {
        // A part whose file was missing or failed to load still has `loaded` false and gets its
        // built-in state.
        if (p.fallback && !p.loaded) p.fallback();
        p.fallback = nullptr;
    }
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

std::string StateRegistry::SaveTo(const StateDirectory& dir) const {
    const std::string where = "board state directory " + dir.Path().string();
    if (!dir.Exists()) return where + ": not open";
    // The parts first, the marker last: a directory with a marker has a complete set of files.
    bool wrote = false;
    // The first failure ends the save before the marker is written; a new directory left half
    // filled has no marker, and LoadParts refuses it.
    for (const Part& p : parts_) {
        std::string err = p.isFile ? SaveFilePart(p, dir, wrote) : SaveBlobPart(p, dir, wrote);
        if (!err.empty()) return where + ": " + err;
    }
    // A directory whose marker was read stays complete: every part is replaced whole or
    // brought up to date in place.
    if (markerKnown_ && dir.Path() == knownDir_) return {};
    if (!wrote && Holds(dir, kMarkerFile, kMarker, std::strlen(kMarker))) return {};
    FileIdentity written;
    std::string err = dir.Replace(kMarkerFile, kMarker, std::strlen(kMarker),
                                  dir.Identity(kMarkerFile), written);
    if (!err.empty()) return where + ": " + err;
    if (dir.Path() == knownDir_) markerKnown_ = true;
    return {};
}

// The fallbacks run after a failed load too, so parts not reached get their built-in state, while
// those loaded before the failure keep theirs.
std::string StateRegistry::LoadFrom(const StateDirectory& dir) {
    std::string error = LoadParts(dir);
    RunFallbacks();
    return error;
}

std::string StateRegistry::LoadParts(const StateDirectory& dir) {
    const std::string where = "board state directory " + dir.Path().string();
    if (!dir.Exists()) return {};
    // Set before the empty check: the first save to an empty directory then expects no files there
    // and records what it writes.
    knownDir_ = dir.Path();
    if (dir.IsEmpty()) return {};
    std::vector<uint8_t> marker;
    FileIdentity markerId;
    std::string err;
    if (!dir.ReadFile(kMarkerFile, kMaxMarkerBytes, marker, markerId, err)) {
        if (err.empty()) {
            return where + ": not a board state directory (no " + kMarkerFile + " file)";
        }
        return where + ": " + err;
    }
    // The comparison is exact, final newline included: "bsp board state 2" is refused.
    if (std::string(marker.begin(), marker.end()) != kMarker) {
        return where + ": unsupported or damaged " + kMarkerFile + " marker \"" + Excerpt(marker) +
               "\" (expected \"bsp board state 1\")";
    }
    markerKnown_ = true;
    for (Part& p : parts_) {
        const std::string name = PartFile(p.name);
        FileIdentity identity;
        if (p.isFile) {
            uint64_t size = 0;
            const int fd = dir.OpenFile(name, kMaxPartBytes, size, identity, err);
            if (fd < 0 && err.empty()) continue;  // no file: the part keeps its default
            if (fd < 0) return where + ": " + err;
            err = p.file.load(fd, size);
            ::close(fd);
            if (!err.empty()) return where + ": part \"" + p.name + "\": " + err;
        } else {
            std::vector<uint8_t> blob;
            if (!dir.ReadFile(name, kMaxPartBytes, blob, identity, err)) {
                if (err.empty()) continue;
                return where + ": " + err;
            }
            err = p.load(blob);
            if (!err.empty()) return where + ": part \"" + p.name + "\": " + err;
            // Kept only after the loader accepted it, so a rejected blob never becomes the record
            // that saves compare against.
            p.onDisk = std::move(blob);
        }
        p.loaded = true;
        p.onDiskKnown = true;
        p.onDiskId = identity;
    }
    return {};
}

}  // namespace board
