#include "items/framework/item_arena.h"

namespace hwitems {

namespace {

alignas(16) unsigned char g_itemArena[ITEM_ARENA_SIZE];
uint32_t g_itemArenaUsed;

}  // namespace

void* ItemArenaAlloc(uint32_t size) {
    const uint32_t offset = g_itemArenaUsed;
    // Saturate rather than wrap, so a huge request cannot bring the count back under the
    // limit and hand out memory that overlaps earlier objects.
    const uint32_t used = size > UINT32_MAX - offset ? UINT32_MAX : offset + size;
    g_itemArenaUsed = used;
    if (used > ITEM_ARENA_SIZE) return nullptr;
    return g_itemArena + offset;
}

void ItemArenaReset() {
    for (unsigned char& b : g_itemArena) b = 0;
    g_itemArenaUsed = 0;
}

uint32_t ItemArenaBytesUsed() { return g_itemArenaUsed; }

}  // namespace hwitems
