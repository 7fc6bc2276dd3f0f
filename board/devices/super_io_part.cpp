#include "board/devices/super_io_part.h"

#include "board/devices/super_io_gpio.h"
#include "board/profile/byte_codec.h"

namespace board {

namespace {
void addSuperIo(Board& board) { board.add<SuperIoPart>(SuperIoPart::kPartName, board); }

// Pins come up as inputs, as after a reset.
void ApplyPinDefaults(SuperIo& chip) {
    for (const sio::GpioGroup& g : sio::kGpioGroups) chip.setReg(g.device, g.directionRegister, 0xFF);
}
}  // namespace

BSP_BOARD_PART(SuperIoPart::kPartName, 5, addSuperIo);

SuperIoPart::SuperIoPart(Board& board) : monitor_(board.machine().ports()) {
    chip_.attach(board.machine().ports());
    chip_.attachClock(board.machine().clock());
    ApplyPinDefaults(chip_);
    board.state().add(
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
    if (blob.size() < HardwareMonitor::kStateSize) return "too short for the hardware monitor";
    const size_t chipSize = blob.size() - HardwareMonitor::kStateSize;
    // The chip's state goes first because it can be refused; the monitor is then still untouched.
    std::string error = chip_.Load(std::vector<uint8_t>(blob.begin(), blob.begin() + chipSize));
    if (!error.empty()) return error;
    monitor_.Load(blob.data() + chipSize, HardwareMonitor::kStateSize);
    // The monitor takes its presence from the restored chip, so that both answer or both stay
    // silent.
    monitor_.SetPresent(chip_.Present());
    return {};
}

SuperIo* SuperIoPart::of(Board& board) {
    SuperIoPart* part = PartOf(board);
    return part != nullptr ? &part->chip() : nullptr;
}

SuperIoPart* SuperIoPart::PartOf(Board& board) { return board.get<SuperIoPart>(kPartName); }

}  // namespace board
