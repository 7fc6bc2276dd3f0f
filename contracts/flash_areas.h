#pragma once
// The areas of the board's 16 MiB firmware image, by flash offset: the layout the firmware
// image is built with and the one the update plug-in writes by. Freestanding.
#include <cstdint>

namespace contracts {

struct FlashArea {
    const char* name;
    uint32_t offset;
    uint32_t size;
};

inline constexpr FlashArea kFlashAreas[] = {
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
inline constexpr uint32_t kFlashAreaCount = sizeof(kFlashAreas) / sizeof(kFlashAreas[0]);

// The areas follow each other without gaps and fill the flash.
constexpr bool FlashAreasTileTheFlash() {
    uint32_t next = 0;
    for (const FlashArea& a : kFlashAreas) {
        if (a.offset != next) return false;
        next = a.offset + a.size;
    }
    return next == 0x01000000;
}
static_assert(FlashAreasTileTheFlash());

}  // namespace contracts
