#pragma once
// The parts of the board that survive between commands. Each device or firmware piece that
// must persist contributes one named blob; the board state directory keeps one file per part
// beside a version marker.
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "board/profile/file_identity.h"

namespace board {

class StateDirectory;

class StateRegistry {
  public:
    using Saver = std::function<std::vector<uint8_t>()>;
    // Returns an empty string on success, else what is wrong with the blob.
    using Loader = std::function<std::string(const std::vector<uint8_t>&)>;

    // The part's built-in state, for a board whose state directory holds no file of it.
    using Fallback = std::function<void()>;
    // True when the part's state equals the blob; spares a large part the copy that a save
    // would make only to find it unchanged.
    using Same = std::function<bool(const std::vector<uint8_t>&)>;
    // Names are lower-case letters, digits, '-' and '_'; they become file names. The fallback
    // runs at once, or after loadFrom when the registry defers fallbacks (a board opened from a
    // directory then never builds a default that its saved state replaces).
    void Add(std::string name, Saver save, Loader load, Fallback fallback = {}, Same same = {});
    // A large part kept as one file that the part takes over itself (maps it, say) instead of
    // having it read into a blob; saving compares and writes straight from its bytes.
    struct FilePart {
        // Takes the state from the open file of `size` bytes (the descriptor is the caller's);
        // empty string on success, else what is wrong with the file.
        std::function<std::string(int fd, uint64_t size)> load;
        std::function<std::pair<const uint8_t*, size_t>()> bytes;  // the state to save
        // True when the state equals the file last loaded or saved.
        std::function<bool()> unchanged;
        // The open file now holds bytes(): the part takes it over as it does on load; false
        // when it could not (unchanged() then no longer describes that file).
        std::function<bool(int fd, uint64_t size)> saved;
        // Brings the file it took over up to date in place, writing only what changed (the
        // file opened for writing); kWholeFile, with nothing written, when the part cannot
        // tell what changed and the file is to be replaced whole. Unset: always replaced.
        enum class Update { kDone, kWholeFile, kFailed };
        std::function<Update(int fd, std::string& error)> update;
        Fallback fallback;
    };
    void AddFile(std::string name, FilePart part);
    void DeferFallbacks() { deferring_ = true; }
    // Runs the deferred fallbacks of the parts no saved state replaced (loadFrom does it too).
    void RunFallbacks();
    bool Has(const std::string& name) const;
    std::vector<std::string> GetNames() const;

    // Empty string on success, else a message naming the directory and, where it applies,
    // the part. A file that is no longer the one loaded (another program replaced it) is left
    // as it is and the save fails.
    std::string SaveTo(const StateDirectory& dir) const;
    // An empty directory leaves every part as it is. A part without a file keeps its default
    // state. What was read is kept, so that saving back to the same directory skips the parts
    // that did not change without reading their files again.
    std::string LoadFrom(const StateDirectory& dir);

    static constexpr const char* kMarkerFile = "board-state";
    static constexpr const char* kMarker = "bsp board state 1\n";

  private:
    struct Part {
        std::string name;
        Saver save;
        Loader load;
        Fallback fallback;
        Same same;
        bool loaded = false;
        mutable std::vector<uint8_t> onDisk;  // the file's content as last read or written
        mutable bool onDiskKnown = false;
        mutable FileIdentity onDiskId;  // the file as last read or written (in knownDir_)
        bool isFile = false;
        FilePart file;
    };
    void AddPart(Part part);
    // Saves a part; `wrote` is set when its file was written.
    std::string SaveFilePart(const Part& p, const StateDirectory& dir, bool& wrote) const;
    std::string SaveBlobPart(const Part& p, const StateDirectory& dir, bool& wrote) const;
    std::string LoadParts(const StateDirectory& dir);
    bool Known(const Part& p, const StateDirectory& dir) const;
    // What the part's file in `dir` is expected to be when it is written.
    FileIdentity Expected(const Part& p, const StateDirectory& dir) const;

    std::vector<Part> parts_;
    bool deferring_ = false;
    mutable std::filesystem::path knownDir_;  // the directory onDisk describes
    mutable bool markerKnown_ = false;        // knownDir_ holds a valid marker
};

}  // namespace board
