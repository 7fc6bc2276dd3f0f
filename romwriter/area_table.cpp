#include "romwriter/area_table.h"

namespace romwriter {

namespace {

constexpr FlashArea kAreas[] = {
    {"ME", 0x000000, 0x500000},
    {"NVRAM", 0x500000, 0x30000},
    {"NVRAM_BACKUP", 0x530000, 0x30000},
    {"FV_BACKUP", 0x560000, 0x10000},
    {"FV_EVENT_LOG", 0x570000, 0x10000},
    {"IGD", 0x580000, 0x10000},
    {"FV_DATA", 0x590000, 0x100000},
    {"FV_US_MAIN", 0x690000, 0x40000},
    {"FV_MAIN", 0x6D0000, 0x5F0000},
    {"FV_US_MR_ROM", 0xCC0000, 0x10000},
    {"FV_BB_AFTER_MEMORY_WRAPPER", 0xCD0000, 0xC0000},
    {"FV_FSP_S", 0xD90000, 0x80000},
    {"FV_FSP_M", 0xE10000, 0xE0000},
    {"FV_FSP_T", 0xEF0000, 0x10000},
    {"FV_BB", 0xF00000, 0x100000},
};

bool SameName(const char* a, const char* b) {
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

}  // namespace

const FlashArea* FindArea(const char* name) {
    for (const FlashArea& area : kAreas) {
        if (SameName(area.name, name)) return &area;
    }
    return nullptr;
}

const FlashArea* AreaTable(uint32_t* count) {
    *count = sizeof(kAreas) / sizeof(kAreas[0]);
    return kAreas;
}

}  // namespace romwriter
