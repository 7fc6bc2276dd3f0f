#pragma once
// The sensor window as a part of every board, seeded with the readings of a machine idling at
// room temperature, and kept in the board state directory as "sensor-window".
#include "board/devices/sensor_window.h"
#include "board/profile/board.h"

namespace board {

class SensorWindowPart : public BoardPart {
  public:
    static constexpr const char* kPartName = "sensor-window";
    explicit SensorWindowPart(Board& board);
    SensorWindow& window() { return window_; }
    // The window of a board, or null for a board built without it.
    static SensorWindow* Of(Board& board);

  private:
    SensorWindow window_;
};

}  // namespace board
