#pragma once
// Three equal scratch slots in one allocation; temporary stores and buffers come from here.
#include "varsmm/store/nvram_store.h"

namespace varsmm {

EFI_STATUS ScratchInit(NVRAM_CONTEXT& ctx, UINTN slot_size);
void ScratchRelease(NVRAM_CONTEXT& ctx);
UINT8* ScratchAlloc(NVRAM_CONTEXT& ctx, UINTN size);
void ScratchFree(NVRAM_CONTEXT& ctx, const void* p);

}  // namespace varsmm
