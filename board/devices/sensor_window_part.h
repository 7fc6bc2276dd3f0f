#pragma once
// The sensor window as a part of every board, seeded with the readings of a machine idling at
// room temperature. The fan readings follow the fan model: each header's rated speed and the
// duty its controller bank gives it. Kept in the board state directory as "sensor-window".
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/devices/fan_model.h"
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
    static SensorWindowPart* PartOf(Board& board);

    // Rated speed (rpm at full duty) of a header of kFanHeaders; 0: no fan on it.
    uint32_t RatedRpm(size_t header) const { return rated_.at(header); }
    void SetRatedRpm(size_t header, uint32_t rpm) { rated_.at(header) = static_cast<uint16_t>(rpm); }
    // Puts the model's fan speeds into the window.
    void UpdateFans();

  private:
    std::vector<uint8_t> Save() const;
    std::string Load(const std::vector<uint8_t>& blob);

    Board& board_;
    SensorWindow window_;
    std::array<uint16_t, kFanHeaders.size()> rated_{};
};

}  // namespace board
