#pragma once
// The board keeps running while no command holds it. The board state directory keeps the
// wall-clock time of its last save ("board-time"); a board opened from it runs on by the time
// that has passed since, at most kMaxCatchUpMs (a wall clock set back counts as no time), so
// that fans settle and the watchdog counts between commands as on a real machine. Within a
// command, board time moves by what the command does (Sleep, tick reads, an explicit
// VirtualClock::Advance). A host that holds the board open for long (a bridge) calls
// CatchUp() as it goes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/profile/board.h"

namespace board {

class BoardTime : public BoardPart {
  public:
    static constexpr const char* kPartName = "board-time";
    // Longer than any timer of the board runs (the watchdog's longest count is 255 minutes).
    static constexpr uint64_t kMaxCatchUpMs = 24ull * 60 * 60 * 1000;

    explicit BoardTime(Board& board);
    static BoardTime* Of(Board& board);

    // Runs the board on by the wall-clock time since the state was saved or since the last
    // catch-up; returns the milliseconds it ran. The first call on a board without a saved
    // time only starts the count.
    uint64_t CatchUp();

    // Milliseconds since the epoch; a test may put its own clock (null: the system's).
    using WallClock = uint64_t (*)();
    static void SetWallClock(WallClock clock);

  private:
    std::vector<uint8_t> Save() const;
    std::string Load(const std::vector<uint8_t>& blob);

    Board& board_;
    std::optional<uint64_t> syncedAtMs_;  // wall-clock time board time last caught up with
};

}  // namespace board
