/*
 * Carries the board's virtual clock over the gaps between commands. Saving stores the wall-clock
 * time of that moment as eight bytes, loading makes it the point last caught up with, and CatchUp
 * advances the machine's clock by the difference. Loading moves no board time by itself, so
 * CatchUp has to follow it.
 */
#include "board/profile/board_time.h"

#include <algorithm>
#include <chrono>

#include "board/machine/byte_codec.h"

namespace board {

namespace {

uint64_t SystemWallClock() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

BoardTime::WallClock g_wallClock = &SystemWallClock;

void AddBoardTime(Board& board) { board.Add<BoardTime>(BoardTime::kPartName, board); }

}  // namespace

BSP_BOARD_PART(BoardTime::kPartName, 95, AddBoardTime);

BoardTime::BoardTime(Board& board) : board_(board) {
    board.GetState().Add(
        kPartName, [this] { return Save(); },
        [this](const std::vector<uint8_t>& blob) { return Load(blob); });
}

BoardTime* BoardTime::Of(Board& board) { return board.Get<BoardTime>(kPartName); }

void BoardTime::SetWallClock(WallClock clock) {
    g_wallClock = clock != nullptr ? clock : &SystemWallClock;
}

uint64_t BoardTime::CatchUp() {
    const uint64_t now = g_wallClock();
    uint64_t elapsed = 0;
    // Compared before subtracting because both values are unsigned: a clock set back from 5000 to
    // 4000 would otherwise wrap to a huge span and run the board on by the full limit.
    if (syncedAtMs_ && now > *syncedAtMs_) elapsed = std::min(now - *syncedAtMs_, kMaxCatchUpMs);
    // Moves back with the wall clock too, so the next call counts from the new time.
    syncedAtMs_ = now;
    if (elapsed != 0) board_.GetMachine().Clock().Advance(elapsed);
    return elapsed;
}

std::vector<uint8_t> BoardTime::Save() const {
    ByteWriter w;
    w.U64(g_wallClock());
    return w.Take();
}

std::string BoardTime::Load(const std::vector<uint8_t>& blob) {
    if (blob.size() != 8) return "the saved time is not 8 bytes";
    syncedAtMs_ = LoadLe64(blob, 0);
    return "";
}

}  // namespace board
