#pragma once
// Rewriting a store as a whole from a compacted copy, and reloading it when flash changed
// under the driver.
#include "varsmm/store/nvram_store.h"

namespace varsmm {

EFI_STATUS StoreCommit(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, NVRAM_STORE& temp);
// 0 when unchanged; EFI_WARN_WRITE_FAILURE or EFI_WARN_STALE_DATA when reloaded; or an error.
EFI_STATUS StoreReload(NVRAM_CONTEXT& ctx, NVRAM_STORE& store);
// After a store image changed as a whole: enumeration restarts, defaults stores follow their
// containers, the name cache is rebuilt.
void StoreRewritten(NVRAM_CONTEXT& ctx, NVRAM_STORE& store);

}  // namespace varsmm
