/*
 * Gives the board its GPIO pads and registers their state. The constructor drives the fan headers'
 * sense pads high before it registers the callbacks, so a saved state can only be loaded after
 * those levels are set.
 */
#include "board/profile/pch_gpio_part.h"

namespace board {

namespace {

void AddPchGpio(Board& board) { board.Add<PchGpioPart>(PchGpioPart::kPartName, board); }

// Mode-sense pads of the fan headers: high for a PWM fan.
constexpr uint32_t kFanModeSensePads[] = {0x080B000D, 0x08070011, 0x080B0009, 0x08050015};

}  // namespace

BSP_BOARD_PART(PchGpioPart::kPartName, 7, AddPchGpio);

PchGpioPart::PchGpioPart(Board& board) : pads_(board.GetMachine().Memory(), board.GetMachine().GetLog()) {
    for (uint32_t pad : kFanModeSensePads) pads_.SetExternalLevel(pch::Pad::FromId(pad), true);
    board.GetState().Add(
        kPartName, [this] { return pads_.Save(); },
        [this](const std::vector<uint8_t>& blob) { return pads_.Load(blob); });
}

PchGpioPart* PchGpioPart::Of(Board& board) { return board.Get<PchGpioPart>(kPartName); }

}  // namespace board
