#pragma once
// What `bsp nvram` prints: variable lists, values, the health report of an image; as text or
// JSON.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/bsp/nvram_image.h"

namespace bsp::nvram {

void PrintVariables(const std::vector<board::nvram::Variable>& vars, bool json);
void PrintValue(const std::string& name, const EFI_GUID& guid, uint32_t attributes,
                const std::vector<uint8_t>& data, bool dump, bool json);
void PrintDone(const char* what, const std::string& name, const EFI_GUID& guid, bool json);
void PrintCompacted(uint64_t before, uint64_t after, bool json);
void PrintCheck(const board::nvram::StoreReport& report, bool json);

}  // namespace bsp::nvram
