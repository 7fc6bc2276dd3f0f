#pragma once
// The simulated world of a board state directory by name: readings, pin levels and fault
// switches, each with its value as the board gives it and, where it is a number, as a number
// (a fan's rated speed with the speed it turns at now).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/profile/board.h"

namespace bsp::core {

struct WorldValue {
    std::string name, help;
    std::string text;               // "2200 (now 1012)", "on", "75"
    std::optional<int64_t> number;  // 2200, 75
    std::optional<int64_t> now;     // 1012
};

std::vector<WorldValue> ReadWorld(board::Board& board);
std::vector<std::string> WorldSettingNames();

struct WorldChange {
    std::string name, value;
};
// Applies the changes in order to the board in memory; the first that fails stops with
// `error` ("fan.cpu: ...") and, when it names no setting, that name in `unknown`. The caller
// saves.
bool ApplyWorld(board::Board& board, const std::vector<WorldChange>& changes, std::string& error,
                std::string& unknown);

// A time to run the board on by, in seconds to the millisecond ("10", "0.25"): 0.001 to 86400;
// nullopt for anything else.
std::optional<uint64_t> ParseAdvanceMilliseconds(const std::string& seconds);
// Runs the board's clock on at once: fans settle, the watchdog counts. The caller saves.
void AdvanceBoard(board::Board& board, uint64_t milliseconds);

}  // namespace bsp::core
