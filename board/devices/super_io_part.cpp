#include "board/devices/super_io_part.h"

namespace board {

namespace {
void addSuperIo(Board& board) { board.add<SuperIoPart>(SuperIoPart::kPartName, board); }
}  // namespace

BSP_BOARD_PART(SuperIoPart::kPartName, 5, addSuperIo);

SuperIoPart::SuperIoPart(Board& board) {
    chip_.attach(board.machine().ports());
    chip_.attachClock(board.machine().clock());
}

SuperIo* SuperIoPart::of(Board& board) {
    SuperIoPart* part = board.get<SuperIoPart>(kPartName);
    return part != nullptr ? &part->chip() : nullptr;
}

}  // namespace board
