#pragma once
// Setting up the stores of a context: scratch slots, the non-volatile store loaded from its
// flash areas (or kept in memory), the volatile store, the store list and the name cache.
#include "varsmm/store/nvram_store.h"

namespace varsmm {

struct NVRAM_STORE_CONFIG {
    UINT64 MainArea;    // flash address; 0 = no flash (empty store in memory)
    UINT64 BackupArea;  // 0 = none
    UINT32 Size;        // non-volatile store size
    UINT32 ModeFlags;   // NVRAM_MODE_*
    UINT32 VolatileSize;
};

inline constexpr UINT32 VOLATILE_STORE_SIZE = 0x10000;

// Returns the load's status (a warning when the area was rebuilt or taken over) or an error.
EFI_STATUS SetupStores(NVRAM_CONTEXT& ctx, const NVRAM_STORE_CONFIG& config);
void ReleaseStores(NVRAM_CONTEXT& ctx);

}  // namespace varsmm
