/*
 * Brings a context from empty to usable and back. Setup sizes the scratch area, fills and opens
 * the non-volatile image, does the same for the volatile one in memory, and builds the store list
 * and then the name cache once both stores are open. Release frees the images and cache and leaves
 * a context that holds only its environment.
 */
#include "varsmm/store/store_setup.h"

#include "varsmm/store/name_cache.h"
#include "varsmm/store/scratch.h"
#include "varsmm/store/store_list.h"
#include "varsmm/store/store_ops_flash.h"
#include "varsmm/store/store_ops_memory.h"
#include "varsmm/store/store_walk.h"

namespace varsmm {

EFI_STATUS SetupStores(NVRAM_CONTEXT& ctx, const NVRAM_STORE_CONFIG& config) {
    UINT32 size = config.Size;
    UINT32 volatile_size = config.VolatileSize != 0 ? config.VolatileSize : VOLATILE_STORE_SIZE;
    if (size == 0) return EFI_INVALID_PARAMETER;
    ctx.ModeFlags = config.ModeFlags;
    // Sized for the larger store: a Size of 0x8000 with VolatileSize 0 gives 0x10000.
    EFI_STATUS status = ScratchInit(ctx, size > volatile_size ? size : volatile_size);
    if (EFI_ERROR(status)) return status;
    NVRAM_STORE& nv = ctx.NvDescriptor;
    nv = NVRAM_STORE{};
    nv.Image = static_cast<UINT8*>(PoolAllocate(ctx.Env, size));
    if (nv.Image == nullptr) return EFI_OUT_OF_RESOURCES;
    nv.Size = size;
    nv.Flags = STORE_NONVOLATILE;
    status = EFI_SUCCESS;
    if (config.MainArea != 0) {
        if (ctx.Env.Flash == nullptr) return EFI_NOT_FOUND;
        InitFlashStoreOps(ctx, config.MainArea, config.BackupArea);
        bool memory_only = (config.ModeFlags & NVRAM_MODE_MEMORY_ONLY) != 0;
        UINT32 data_offset = 0;
        // The load goes through the flash operations even in memory-only mode, so the image starts
        // from flash content; nv.Ops is chosen afterwards.
        status = FlashStoreOps(ctx)->StoreLoad(FlashStoreOps(ctx), nv.Image, size,
                                               memory_only ? 1 : 0, &data_offset);
        if (EFI_ERROR(status)) return status;
        // Must be set before OpenStore, which finds the first record from it.
        nv.DataOffset = data_offset;
        nv.Ops = memory_only ? MemoryStoreOps(ctx) : FlashStoreOps(ctx);
    } else {
        SetMem(nv.Image, size, 0xFF);
        nv.Ops = MemoryStoreOps(ctx);
    }
    OpenStore(nv);
    NVRAM_STORE& vs = ctx.VolatileDescriptor;
    vs = NVRAM_STORE{};
    vs.Image = static_cast<UINT8*>(PoolAllocate(ctx.Env, volatile_size));
    if (vs.Image == nullptr) return EFI_OUT_OF_RESOURCES;
    SetMem(vs.Image, volatile_size, 0xFF);
    vs.Size = volatile_size;
    vs.Ops = MemoryStoreOps(ctx);
    OpenStore(vs);
    BuildStoreList(ctx);
    NameCacheInit(ctx);
    NameCacheRebuild(ctx);
    return status;
}

void ReleaseStores(NVRAM_CONTEXT& ctx) {
    PoolFree(ctx.Env, ctx.NvDescriptor.Image);
    PoolFree(ctx.Env, ctx.VolatileDescriptor.Image);
    PoolFree(ctx.Env, ctx.Cache.Pool);
    ScratchRelease(ctx);
    // The environment is kept across the reset, which clears the pointers just freed.
    VARSMM_ENV env = ctx.Env;
    ctx = NVRAM_CONTEXT{};
    ctx.Env = env;
}

}  // namespace varsmm
