/*
 * Hands out fixed slots of one pool allocation and tracks them by one bit each in InUse; until
 * ScratchInit has succeeded, ScratchAlloc returns null.
 */
#include "varsmm/store/scratch.h"

namespace varsmm {

EFI_STATUS ScratchInit(NVRAM_CONTEXT& ctx, UINTN slot_size) {
    // The limit leaves room for rounding up by 15 and for the product with SCRATCH_SLOTS, so
    // neither can wrap.
    if (slot_size == 0 || slot_size > ~static_cast<UINTN>(0) / SCRATCH_SLOTS - 16) {
        return EFI_OUT_OF_RESOURCES;
    }
    slot_size = (slot_size + 15) & ~static_cast<UINTN>(15);  // every slot stays aligned
    UINT8* base = static_cast<UINT8*>(PoolAllocate(ctx.Env, slot_size * SCRATCH_SLOTS));
    if (base == nullptr) return EFI_OUT_OF_RESOURCES;
    // The old area goes only once the new one exists, so a failed call leaves it and its slots
    // usable.
    ScratchRelease(ctx);
    ctx.Scratch.Base = base;
    ctx.Scratch.SlotSize = slot_size;
    ctx.Scratch.InUse = 0;
    return EFI_SUCCESS;
}

void ScratchRelease(NVRAM_CONTEXT& ctx) {
    PoolFree(ctx.Env, ctx.Scratch.Base);
    ctx.Scratch = SCRATCH_AREA{};
}

UINT8* ScratchAlloc(NVRAM_CONTEXT& ctx, UINTN size) {
    SCRATCH_AREA& s = ctx.Scratch;
    if (s.Base == nullptr || size > s.SlotSize) return nullptr;
    for (UINTN i = 0; i < SCRATCH_SLOTS; ++i) {
        if ((s.InUse & (1u << i)) == 0) {
            s.InUse = static_cast<UINT8>(s.InUse | (1u << i));
            return s.Base + i * s.SlotSize;
        }
    }
    return nullptr;
}

void ScratchFree(NVRAM_CONTEXT& ctx, const void* p) {
    SCRATCH_AREA& s = ctx.Scratch;
    for (UINTN i = 0; i < SCRATCH_SLOTS; ++i) {
        if (p == s.Base + i * s.SlotSize) s.InUse = static_cast<UINT8>(s.InUse & ~(1u << i));
    }
}

}  // namespace varsmm
