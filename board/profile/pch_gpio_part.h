#pragma once
// The chipset's GPIO pads as a part of every board, with the levels the board's circuits put
// on the pads the board-support software reads: the fan headers' mode-sense pads read high
// (PWM fans). The voltage-rail pads start released (inputs).
#include "board/devices/pch_gpio_pads.h"
#include "board/profile/board.h"

namespace board {

class PchGpioPart : public BoardPart {
  public:
    static constexpr const char* kPartName = "pch-gpio";
    explicit PchGpioPart(Board& board);
    PchGpioPads& Pads() { return pads_; }
    // Out of line, so that code built without RTTI can use it.
    static PchGpioPart* Of(Board& board);

  private:
    PchGpioPads pads_;
};

}  // namespace board
