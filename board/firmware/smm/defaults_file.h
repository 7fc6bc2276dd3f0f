#pragma once
// The firmware's defaults file (raw section of file 9221315B-30BB-46B5-813E-1B1BF4712BD3 in a
// firmware volume): a headerless NVAR store holding the "StdDefaults" container, itself a
// headerless store with the default value of every setup variable. The variable driver takes
// it at the first start of a board whose NVRAM has no defaults yet.
#include <cstdint>
#include <vector>

#include "uefi/efi_types.h"

namespace board {

// {9221315B-30BB-46B5-813E-1B1BF4712BD3}
inline constexpr EFI_GUID DEFAULTS_FILE_GUID = {
    0x9221315B, 0x30BB, 0x46B5, {0x81, 0x3E, 0x1B, 0x1B, 0xF4, 0x71, 0x2B, 0xD3}};

// The defaults file of the board's setup variables.
std::vector<uint8_t> SetupDefaultsFile();

}  // namespace board
