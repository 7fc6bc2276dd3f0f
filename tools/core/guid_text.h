#pragma once
// GUIDs as text: the registry form 8-4-4-4-12, read in either case (with or without braces)
// and written in lower case, as efivar and the kernel's efivarfs name variables.
#include <optional>
#include <string>
#include <string_view>

#include "uefi/efi_types.h"

namespace bsp::core {

std::optional<EFI_GUID> ParseGuid(std::string_view text);
std::string GuidText(const EFI_GUID& guid);
bool SameGuid(const EFI_GUID& a, const EFI_GUID& b);

}  // namespace bsp::core
