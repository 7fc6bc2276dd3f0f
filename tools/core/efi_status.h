#pragma once
// The statuses the variable services and the store answer, by name (EFI_NOT_FOUND, for JSON)
// and in the words Linux variable tools use ("No such variable"), so every command says the
// same thing about the same status.
#include <string>

#include "uefi/efi_types.h"

namespace bsp::core {

std::string StatusName(EFI_STATUS status);
// "No such variable (EFI_NOT_FOUND)"
std::string StatusText(EFI_STATUS status);

}  // namespace bsp::core
