#pragma once
// The Super I/O chip as a part of every board: the configuration ports 0x2E/0x2F with the
// watchdog on the machine's clock and the pin groups, and the hardware monitor at 0x295/0x296.
// Registers, pin levels and the chip's presence persist in the board state directory.
#include "board/devices/hardware_monitor.h"
#include "board/devices/super_io.h"
#include "board/profile/board.h"

namespace board {

class SuperIoPart : public BoardPart {
  public:
    static constexpr const char* kPartName = "super-io";
    explicit SuperIoPart(Board& board);
    SuperIo& Chip() { return chip_; }
    HardwareMonitor& Monitor() { return monitor_; }
    // Fault: the chip does not answer at all (configuration mode is never entered, every
    // port of the chip and of its hardware monitor reads 0xFF).
    void SetPresent(bool present);
    // The chip of a board, or null for a board built without it.
    static SuperIo* Of(Board& board);
    static SuperIoPart* PartOf(Board& board);

  private:
    std::vector<uint8_t> Save() const;
    std::string Load(const std::vector<uint8_t>& blob);

    SuperIo chip_;
    HardwareMonitor monitor_;
};

}  // namespace board
