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

    // Names are lower-case letters, digits, '-' and '_'; they become file names.
    void add(std::string name, Saver save, Loader load);
    bool has(const std::string& name) const;
    std::vector<std::string> names() const;

    // Empty string on success, else a message naming the directory and, where it applies,
    // the part.
    std::string saveTo(const std::filesystem::path& dir) const;
    // A directory that does not exist or is empty leaves every part as it is. A part without
    // a file keeps its default state.
    std::string loadFrom(const std::filesystem::path& dir) const;

    static constexpr const char* kMarkerFile = "board-state";
    static constexpr const char* kMarker = "bsp board state 1\n";

  private:
    struct Part {
        std::string name;
        Saver save;
        Loader load;
    };
    std::vector<Part> parts_;
};

}  // namespace board
