#pragma once
// The JSON of a variable, the same in `bsp nvram`, `bsp var` and the page: its id (efivar's
// GUID-Name), GUID and name; with its value, its attributes by name, size and data in hex.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/bsp/cli/json.h"
#include "uefi/efi_types.h"

namespace bsp {

cli::Json VariableJson(const EFI_GUID& guid, const std::string& name);
cli::Json VariableValueJson(const EFI_GUID& guid, const std::string& name, uint32_t attributes,
                            const std::vector<uint8_t>& data);

}  // namespace bsp
