#pragma once
// The parts of the board that survive between commands. Each device or firmware piece that
// must persist contributes one named blob; the board state directory keeps one file per part
// beside a version marker.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace board {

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
    void add(std::string name, Saver save, Loader load, Fallback fallback = {}, Same same = {});
    void deferFallbacks() { deferring_ = true; }
    // Runs the deferred fallbacks of the parts no saved state replaced (loadFrom does it too).
    void runFallbacks();
    bool has(const std::string& name) const;
    std::vector<std::string> names() const;

    // Empty string on success, else a message naming the directory and, where it applies,
    // the part.
    std::string saveTo(const std::filesystem::path& dir) const;
    // A directory that does not exist or is empty leaves every part as it is. A part without
    // a file keeps its default state. What was read is kept, so that saving back to the same
    // directory skips the parts that did not change without reading their files again.
    std::string loadFrom(const std::filesystem::path& dir);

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
    };
    std::string loadParts(const std::filesystem::path& dir);

    std::vector<Part> parts_;
    bool deferring_ = false;
    mutable std::filesystem::path knownDir_;  // the directory onDisk describes
    bool markerKnown_ = false;                // knownDir_ had a valid marker when loaded
};

}  // namespace board
