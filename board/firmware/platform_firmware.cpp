#include "board/firmware/platform_firmware.h"

namespace board {

PlatformFirmware::PlatformFirmware(Board& board)
    : machine_(board.machine()),
      acpi_(machine_),
      pm1a_(machine_.ports(), acpi::kPm1aEventBlock),
      cmos_(machine_.ports()),
      smi_(machine_, acpi::kSmiCommandPort),
      mailbox_(machine_, smi_, acpi::kMailboxAddress, &unserved_),
      lockParty_(machine_, acpi_, smi_, pm1a_) {
    // The operating system has enabled the global-lock interrupt by the time drivers run.
    pm1a_.setGlobalLockInterruptEnabled(true);
    machine_.system().setTableSource([this](uint32_t provider, uint32_t id) {
        return provider == kFirmwareTableAcpi ? acpi_.firmwareTable(id) : std::vector<uint8_t>{};
    });
    board.state().add(
        "cmos", [this] { return cmos_.save(); },
        [this](const std::vector<uint8_t>& blob) { return cmos_.load(blob); });
}

PlatformFirmware::~PlatformFirmware() { machine_.system().setTableSource(nullptr); }

PlatformFirmware* PlatformFirmware::of(Board& board) {
    return board.get<PlatformFirmware>(kPartName);
}

namespace {
void addPlatformFirmware(Board& board) {
    board.add<PlatformFirmware>(PlatformFirmware::kPartName, board);
}
}  // namespace

BSP_BOARD_PART(PlatformFirmware::kPartName, 10, addPlatformFirmware);

}  // namespace board
