// Comparing a file with bytes in memory, the same on every platform.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "board/profile/file_io.h"

namespace board {

bool FileHoldsExactly(const std::filesystem::path& file, const void* data, size_t size) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec) ||
        std::filesystem::file_size(file, ec) != size || ec) {
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    // In pieces, so that comparing a large file costs no buffer of its size.
    std::vector<char> piece(size_t{1} << 18);
    const auto* expected = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        in.read(piece.data(), static_cast<std::streamsize>(std::min(piece.size(), size - done)));
        const auto n = static_cast<size_t>(in.gcount());
        if (n == 0 || std::memcmp(piece.data(), expected + done, n) != 0) return false;
        done += n;
    }
    return true;
}

}  // namespace board
