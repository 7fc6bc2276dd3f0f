#pragma once
// The static arena all item objects live in. Nothing is ever freed.
#include <cstdint>

namespace hwitems {

inline constexpr uint32_t ITEM_ARENA_SIZE = 0x400000;

// Returns size fresh bytes right after the previous object (no alignment), or null once the
// arena is exhausted. A refusal is final: every later request is refused as well.
void* ItemArenaAlloc(uint32_t size);

// Empties the arena and zeroes it, as a fresh process finds it. The provider itself never
// calls it: objects live until the process ends. For hosts that load the items again in one
// process (the tests).
void ItemArenaReset();

// Bytes handed out so far (saturates instead of wrapping after a refused request).
uint32_t ItemArenaBytesUsed();

}  // namespace hwitems
