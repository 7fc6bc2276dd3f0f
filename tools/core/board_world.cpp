#include "tools/core/board_world.h"

#include <charconv>

#include "board/profile/world_settings.h"

namespace bsp::core {
namespace {

std::optional<int64_t> Number(std::string_view text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// "N" or "N (now M)", as the board words a number and the reading that follows from it.
void SplitNumbers(WorldValue& v) {
    const std::string_view text = v.text;
    const size_t now = text.find(" (now ");
    if (now != std::string_view::npos && text.back() == ')') {
        v.number = Number(text.substr(0, now));
        v.now = Number(text.substr(now + 6, text.size() - now - 7));
        if (!v.number || !v.now) v.number = v.now = std::nullopt;
        return;
    }
    v.number = Number(text);
}

}  // namespace

std::vector<WorldValue> ReadWorld(board::Board& board) {
    std::vector<WorldValue> out;
    for (const board::WorldSetting& s : board::WorldSettings()) {
        WorldValue v{s.name, s.help, s.get(board), std::nullopt, std::nullopt};
        SplitNumbers(v);
        out.push_back(v);
    }
    return out;
}

std::vector<std::string> WorldSettingNames() {
    std::vector<std::string> names;
    for (const board::WorldSetting& s : board::WorldSettings()) names.push_back(s.name);
    return names;
}

bool ApplyWorld(board::Board& board, const std::vector<WorldChange>& changes, std::string& error,
                std::string& unknown) {
    unknown.clear();
    for (const WorldChange& c : changes) {
        const board::WorldSetting* s = board::FindWorldSetting(c.name);
        if (s == nullptr) {
            unknown = c.name;
            error = "unknown setting '" + c.name + "'";
            return false;
        }
        std::string why;
        if (!s->set(board, c.value, why)) {
            error = c.name + ": " + why;
            return false;
        }
    }
    return true;
}

std::optional<uint64_t> ParseAdvanceMilliseconds(const std::string& seconds) {
    constexpr uint64_t kDay = 86400000;
    uint64_t ms = 0;
    unsigned fraction = 0;  // digits after the point
    bool digits = false, point = false;
    for (const char c : seconds) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9' && fraction < 3 && ms <= kDay) {
            ms = ms * 10 + static_cast<uint64_t>(c - '0');
            fraction += point ? 1 : 0;
            digits = true;
        } else {
            return std::nullopt;
        }
    }
    for (; fraction < 3; ++fraction) ms *= 10;
    if (!digits || ms == 0 || ms > kDay) return std::nullopt;
    return ms;
}

void AdvanceBoard(board::Board& board, uint64_t milliseconds) {
    board.GetMachine().Clock().Advance(milliseconds);
}

}  // namespace bsp::core
