#pragma once
// The memory form of the store access interface: stores that live only in SMRAM.
#include "varsmm/store/nvram_store.h"

namespace varsmm {

inline constexpr UINT32 STATUS_PROGRESS_REWRITE = 0x03108001;
inline constexpr UINT32 STATUS_PROGRESS_DEFAULTS = 0x03108002;
inline constexpr UINT32 STATUS_ERROR_FLASH = 0x00051008;

void InitMemoryStoreOps(NVRAM_CONTEXT& ctx);
inline NVRAM_STORE_OPS* MemoryStoreOps(NVRAM_CONTEXT& ctx) { return &ctx.MemoryOps.Ops; }
// Progress code reported before a rewrite, suppressed after exit-boot-services.
void ReportRewriteProgress(NVRAM_CONTEXT& ctx);

}  // namespace varsmm
