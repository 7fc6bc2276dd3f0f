#pragma once
// The flash form of the store access interface: the SMRAM image mirrors one flash area (of two
// when there is a backup area) and every change goes to flash first.
#include "varsmm/store/nvram_store.h"

namespace varsmm {

inline constexpr UINTN FLASH_BLOCK_SIZE = 4096;

void InitFlashStoreOps(NVRAM_CONTEXT& ctx, UINT64 main_area, UINT64 backup_area);
inline NVRAM_STORE_OPS* FlashStoreOps(NVRAM_CONTEXT& ctx) { return &ctx.FlashOps.Ops; }
inline bool IsFlashForm(const NVRAM_CONTEXT& ctx, const NVRAM_STORE_OPS* ops) {
    return ops == &ctx.FlashOps.Ops;
}

}  // namespace varsmm
