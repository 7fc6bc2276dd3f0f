#pragma once
// The firmware's choice of the current NVRAM area from the State bytes of the main and backup
// areas, as every boot-time reader of the store makes it.
#include <cstdint>

#include "board/devices/flash_chip.h"

namespace board {

// The file state of the NVRAM store at `offset` of the chip (the complement of its State
// byte); 0x20 (header invalid) when the area has no valid volume header or is erased.
uint8_t NvramAreaState(const FlashChip& chip, uint64_t offset);

// Which of the two areas (chip offsets) holds the current store; `main` when neither is valid
// or there is no backup (backup == main).
uint64_t CurrentNvramArea(const FlashChip& chip, uint64_t main, uint64_t backup);

}  // namespace board
