#pragma once
// Work counters of the write stage, for measurement in-process (not exported from the image).
#include <cstdint>

namespace romwriter {

struct FlashStats {
    uint64_t bytesCompared;  // new image against the flash window, whole areas and blocks
};
extern FlashStats g_flashStats;

}  // namespace romwriter
