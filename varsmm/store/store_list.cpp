/*
 * Sets up a context and puts its stores into lookup order. Defaults stores have no memory of their
 * own: AttachDefaultsStore points them at the data of a variable inside the non-volatile image.
 * BuildStoreList therefore needs that store opened first, and PlaceDefaults must run again once
 * its records have moved, or the pointers go stale.
 */
#include "varsmm/store/store_list.h"

#include "varsmm/store/guids.h"
#include "varsmm/store/store_access.h"
#include "varsmm/store/store_ops_memory.h"
#include "varsmm/store/store_walk.h"

namespace varsmm {

// The reset also wipes the flash form, so InitFlashStoreOps, which reads ctx.Env.Flash, has to
// come afterwards. The memory form keeps the address of ctx, so the context must stay where it is.
void NvramContextInit(NVRAM_CONTEXT& ctx, const VARSMM_ENV& env) {
    ctx = NVRAM_CONTEXT{};
    ctx.Env = env;
    InitMemoryStoreOps(ctx);
}

bool AttachDefaultsStore(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, const CHAR16* container) {
    UINT8* image = store.Image;
    store = NVRAM_STORE{};
    store.Flags = STORE_NONVOLATILE | STORE_DEFAULTS | STORE_HIDE_SHADOWED;
    store.ContainerName = container;
    store.Image = image;
    NVRAM_STORE* nv = ctx.NvStore != nullptr ? ctx.NvStore : &ctx.NvDescriptor;
    UINT8* head = FindInStore(*nv, container, DEFAULTS_GUID);
    const UINT8* data = nullptr;
    UINTN size = 0;
    if (head != nullptr && RecordData(ChainLast(*nv, head), &data, &size)) {
        store.Image = const_cast<UINT8*>(data);
        store.Size = size;
    } else {
        store.Size = 0;
        // A null image falls back to the non-volatile one, so that PlaceDefaults still accepts the
        // empty store and can attach it later.
        if (store.Image == nullptr) store.Image = nv->Image;
    }
    OpenStore(store);
    return store.Size != 0 || head != nullptr;
}

void BuildStoreList(NVRAM_CONTEXT& ctx) {
    ctx.StoreCount = 0;
    ctx.NvStore = &ctx.NvDescriptor;
    ctx.VolatileStore = &ctx.VolatileDescriptor;
    // An earlier build may have set this flag; it is set again below only when the mode flags can
    // put defaults ahead of this store.
    ctx.NvStore->Flags = static_cast<UINT8>(ctx.NvStore->Flags & ~STORE_HIDE_SHADOWED);
    NVRAM_STORE& mfg = ctx.DefaultsDescriptor[0];
    NVRAM_STORE& std_store = ctx.DefaultsDescriptor[1];
    mfg.Image = nullptr;
    std_store.Image = nullptr;
    if ((ctx.ModeFlags & NVRAM_MODE_MFG) && AttachDefaultsStore(ctx, mfg, MFG_DEFAULTS_NAME)) {
        ctx.List[ctx.StoreCount++] = &mfg;
    }
    bool have_std = AttachDefaultsStore(ctx, std_store, STD_DEFAULTS_NAME);
    if (ctx.ModeFlags & NVRAM_MODE_STD_FIRST) {
        if (have_std) ctx.List[ctx.StoreCount++] = &std_store;
        ctx.NvStore->Flags |= STORE_HIDE_SHADOWED;
        ctx.List[ctx.StoreCount++] = ctx.NvStore;
    } else {
        if (ctx.ModeFlags & NVRAM_MODE_MFG) ctx.NvStore->Flags |= STORE_HIDE_SHADOWED;
        ctx.List[ctx.StoreCount++] = ctx.NvStore;
        if (have_std) ctx.List[ctx.StoreCount++] = &std_store;
    }
    ctx.List[ctx.StoreCount++] = ctx.VolatileStore;
    ctx.EnumIndex = 0;
}

void PlaceDefaults(NVRAM_CONTEXT& ctx) {
    NVRAM_STORE* nv = ctx.NvStore;
    if (nv == nullptr) return;
    for (UINT32 i = 0; i < ctx.StoreCount; ++i) {
        NVRAM_STORE& s = *ctx.List[i];
        if (s.Flags != (STORE_NONVOLATILE | STORE_DEFAULTS | STORE_HIDE_SHADOWED)) continue;
        // An image outside the non-volatile store does not move with its records and is left
        // alone.
        if (s.Image < nv->Image || s.Image > nv->Image + nv->Size || s.ContainerName == nullptr) {
            continue;
        }
        AttachDefaultsStore(ctx, s, s.ContainerName);
    }
}

}  // namespace varsmm
