/*
 * Joins the chip and its hardware monitor into one board part with one saved state. Construction
 * attaches both to the machine's ports, sets the pin directions and registers the save and load
 * callbacks. Presence changes go to both devices together, and the static lookups find the part in
 * a board by its name.
 */
#include "board/profile/super_io_part.h"

#include "board/devices/super_io_gpio.h"
#include "board/machine/byte_codec.h"

namespace board {

namespace {
void AddSuperIo(Board& board) { board.Add<SuperIoPart>(SuperIoPart::kPartName, board); }

// Pins come up as inputs, as after a reset.
void ApplyPinDefaults(SuperIo& chip) {
    for (const sio::GpioGroup& g : sio::kGpioGroups) chip.SetReg(g.device, g.directionRegister, 0xFF);
}
}  // namespace

BSP_BOARD_PART(SuperIoPart::kPartName, 5, AddSuperIo);

SuperIoPart::SuperIoPart(Board& board) : monitor_(board.GetMachine().Ports()) {
    chip_.Attach(board.GetMachine().Ports());
    chip_.AttachClock(board.GetMachine().Clock());
    ApplyPinDefaults(chip_);
    board.GetState().Add(
        kPartName, [this] { return Save(); },
        [this](const std::vector<uint8_t>& blob) { return Load(blob); });
}

void SuperIoPart::SetPresent(bool present) {
    chip_.SetPresent(present);
    monitor_.SetPresent(present);
}

std::vector<uint8_t> SuperIoPart::Save() const {
    std::vector<uint8_t> out = chip_.Save();
    monitor_.Save(out);
    return out;
}

std::string SuperIoPart::Load(const std::vector<uint8_t>& blob) {
    // The monitor's block has a fixed size and comes last, so the chip gets all bytes before it;
    // without this check the subtraction would wrap around.
    if (blob.size() < HardwareMonitor::kStateSize) return "too short for the hardware monitor";
    const size_t chipSize = blob.size() - HardwareMonitor::kStateSize;
    std::string error = chip_.Load(std::vector<uint8_t>(blob.begin(), blob.begin() + chipSize));
    if (!error.empty()) return error;
    monitor_.Load(blob.data() + chipSize, HardwareMonitor::kStateSize);
    // Presence follows the chip just loaded, so the two devices agree.
    monitor_.SetPresent(chip_.Present());
    return {};
}

SuperIo* SuperIoPart::Of(Board& board) {
    SuperIoPart* part = PartOf(board);
    return part != nullptr ? &part->Chip() : nullptr;
}

SuperIoPart* SuperIoPart::PartOf(Board& board) { return board.Get<SuperIoPart>(kPartName); }

}  // namespace board
