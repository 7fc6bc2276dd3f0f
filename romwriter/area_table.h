#pragma once
// The areas of the 16 MiB firmware image; offsets are flash offsets.
#include <cstdint>

#include "contracts/flash_areas.h"

namespace romwriter {

using contracts::FlashArea;

inline constexpr uint32_t kBlockSize = 0x1000;
inline constexpr uint32_t kRecordBlockOffset = 0x564000;
inline constexpr uint32_t kRecordBlockSize = 0x4000;
inline constexpr uint32_t kFvSignatureOffset = 40;  // "_FVH" in a firmware volume header

// Looked up by exact name; null for a name not in the table.
const FlashArea* FindArea(const char* name);
const FlashArea* AreaTable(uint32_t* count);

}  // namespace romwriter
