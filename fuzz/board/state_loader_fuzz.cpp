// The board state directory loader over arbitrary directory contents. The input is a list of
// records (part, 16-bit length, bytes): part 0 is the "board-state" marker, part n the n-th
// part the board registers; a length with its top bit set makes a directory of that name
// instead of a file. A marker record that is missing gets the right marker. The loader must
// refuse what it cannot use with a message, never crash, block or read without bound.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/profile/board.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Dir() {
    static const fs::path kDir = [] {
        char name[] = "/tmp/bsp-state-fuzz-XXXXXX";
        const char* made = ::mkdtemp(name);
        if (made == nullptr) std::abort();
        // The run's directory goes when the run ends, so repeated runs leave nothing in /tmp.
        static fs::path runDir = made;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(runDir, ec);
        });
        return runDir / "board";
    }();
    return kDir;
}

const std::vector<std::string>& PartFiles() {
    static const std::vector<std::string> kFiles = [] {
        std::vector<std::string> out = {board::StateRegistry::kMarkerFile};
        board::Board b;
        for (const std::string& name : b.GetState().GetNames()) out.push_back(name + ".bin");
        return out;
    }();
    return kFiles;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& dir = Dir();
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    bool marker = false;
    for (size_t at = 0; at + 3 <= size;) {
        const size_t part = data[at] % PartFiles().size();
        const uint16_t word = static_cast<uint16_t>(data[at + 1] | data[at + 2] << 8);
        at += 3;
        const fs::path file = dir / PartFiles()[part];
        marker = marker || part == 0;
        fs::remove_all(file, ec);
        if (word & 0x8000) {
            fs::create_directory(file, ec);
            continue;
        }
        const size_t length = word < size - at ? word : size - at;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data + at), static_cast<std::streamsize>(length));
        at += length;
    }
    if (!marker) std::ofstream(dir / board::StateRegistry::kMarkerFile) << board::StateRegistry::kMarker;
    std::string error;
    std::unique_ptr<board::Board> b = board::Board::Open(dir, error, board::LockMode::kShared);
    if (!b && error.empty()) std::abort();  // a refusal always says why
    return 0;
}
