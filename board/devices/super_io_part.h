#pragma once
// The Super I/O chip as a part of every board (ports 0x2E/0x2F, the machine's clock).
#include "board/devices/super_io.h"
#include "board/profile/board.h"

namespace board {

class SuperIoPart : public BoardPart {
  public:
    static constexpr const char* kPartName = "super-io";
    explicit SuperIoPart(Board& board);
    SuperIo& chip() { return chip_; }
    // The chip of a board, or null for a board built without it.
    static SuperIo* of(Board& board);

  private:
    SuperIo chip_;
};

}  // namespace board
