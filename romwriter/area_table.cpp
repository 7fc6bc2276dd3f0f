/*
 * Looks up flash areas in a fixed table by comparing names in order, and hands out the table with
 * its count.
 */
#include "romwriter/area_table.h"

namespace romwriter {

namespace {

bool SameName(const char* a, const char* b) {
    for (; *a && *a == *b; ++a, ++b) {
    }
    // Both names must end together, so "FV_BB" does not match "FV_BB_AFTER_MEMORY".
    return *a == *b;
}

}  // namespace

const FlashArea* FindArea(const char* name) {
    for (const FlashArea& area : contracts::kFlashAreas) {
        if (SameName(area.name, name)) return &area;
    }
    return nullptr;
}

const FlashArea* AreaTable(uint32_t* count) {
    *count = contracts::kFlashAreaCount;
    return contracts::kFlashAreas;
}

}  // namespace romwriter
