/*
 * Wires the ACPI tables, PM1a block, CMOS, SMI dispatcher, variable mailbox and lock party to one
 * machine, and registers the whole as a board part. The constructor also hooks the tables into the
 * system's firmware-table source and CMOS into the saved board state.
 */
#include "board/firmware/platform_firmware.h"

namespace board {

PlatformFirmware::PlatformFirmware(Board& board)
    : machine_(board.GetMachine()),
      acpi_(machine_),
      pm1a_(machine_.Ports(), acpi::kPm1aEventBlock),
      cmos_(machine_.Ports()),
      smi_(machine_, acpi::kSmiCommandPort),
      mailbox_(machine_, smi_, acpi::kMailboxAddress, &unserved_),
      lockParty_(machine_, acpi_, smi_, pm1a_) {
    // The operating system has enabled the global-lock interrupt by the time drivers run.
    pm1a_.SetGlobalLockInterruptEnabled(true);
    machine_.System().SetTableSource([this](uint32_t provider, uint32_t id) {
        // Other providers get an empty table.
        return provider == kFirmwareTableAcpi ? acpi_.FirmwareTable(id) : std::vector<uint8_t>{};
    });
    board.GetState().Add(
        "cmos", [this] { return cmos_.Save(); },
        [this](const std::vector<uint8_t>& blob) { return cmos_.Load(blob); });
}

// The table source captures this object, so it is removed before the members it reads are
// destroyed.
PlatformFirmware::~PlatformFirmware() { machine_.System().SetTableSource(nullptr); }

PlatformFirmware* PlatformFirmware::Of(Board& board) {
    return board.Get<PlatformFirmware>(kPartName);
}

namespace {
void AddPlatformFirmware(Board& board) {
    board.Add<PlatformFirmware>(PlatformFirmware::kPartName, board);
}
}  // namespace

BSP_BOARD_PART(PlatformFirmware::kPartName, 10, AddPlatformFirmware);

}  // namespace board
