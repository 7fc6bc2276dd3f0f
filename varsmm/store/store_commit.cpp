/*
 * Replaces the contents of a store as a whole. StoreCommit runs CopyStore between the optional
 * prepare and finish operations of the store. StoreReload saves the image in a temporary store,
 * loads the current contents and copies back variables they lack, with StoreCommit as the
 * fallback. Both end in StoreRewritten once the image may have changed, because records can have
 * moved.
 */
#include "varsmm/store/store_commit.h"

#include "varsmm/store/name_cache.h"
#include "varsmm/store/preserve.h"
#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_list.h"
#include "varsmm/store/store_walk.h"

namespace varsmm {

void StoreRewritten(NVRAM_CONTEXT& ctx, NVRAM_STORE& store) {
    ctx.EnumIndex = 0;
    // The defaults stores are placed first, so that the name cache is rebuilt from their new
    // positions.
    if (&store == ctx.NvStore) PlaceDefaults(ctx);
    NameCacheRebuild(ctx);
}

EFI_STATUS StoreCommit(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, NVRAM_STORE& temp) {
    NVRAM_STORE_OPS* ops = store.Ops;
    if (ops == nullptr) return EFI_UNSUPPORTED;
    if (ops->StorePrepareRewrite != nullptr) {
        EFI_STATUS status =
            ops->StorePrepareRewrite(ops, store.Image, static_cast<UINTN>(store.Size));
        if (EFI_ERROR(status)) {
            OpenStore(store);
            StoreRewritten(ctx, store);
            return status;
        }
        // The descriptor must match the prepared image before the copy appends at its write
        // position.
        OpenStore(store);
    }
    EFI_STATUS copy = CopyStore(ctx, temp, store, nullptr, nullptr, nullptr);
    EFI_STATUS result = copy;
    if (ops->StoreFinishRewrite != nullptr) {
        EFI_STATUS finish = ops->StoreFinishRewrite(ops, EFI_ERROR(copy) ? 1 : 0, store.Image);
        if (!EFI_ERROR(copy) && EFI_ERROR(finish)) {
            // A good copy that could not be finished is reported once more as failed, with the
            // same argument as after a failed copy.
            ops->StoreFinishRewrite(ops, 1, store.Image);
            result = finish;
        }
    }
    // After a failure the old area may be current again while the image holds part of the new
    // store: read the current area back, so that readers and later writes see what flash holds.
    if (EFI_ERROR(result) && ops->StoreCheck != nullptr && ops->StoreLoad != nullptr &&
        EFI_ERROR(ops->StoreCheck(ops, store.Image))) {
        UINT32 data_offset = store.DataOffset;
        if (!EFI_ERROR(ops->StoreLoad(ops, store.Image, static_cast<UINTN>(store.Size), 1,
                                      &data_offset))) {
            store.DataOffset = data_offset;
        }
        OpenStore(store);
    }
    StoreRewritten(ctx, store);
    return result;
}

EFI_STATUS StoreReload(NVRAM_CONTEXT& ctx, NVRAM_STORE& store) {
    NVRAM_STORE_OPS* ops = store.Ops;
    if (ops == nullptr || ops->StoreCheck == nullptr) return EFI_SUCCESS;
    EFI_STATUS check = ops->StoreCheck(ops, store.Image);
    if (!EFI_ERROR(check)) return EFI_SUCCESS;
    NVRAM_STORE old;
    EFI_STATUS status = CreateTempStore(ctx, store.Size, store.DataOffset, store.Flags, &old);
    if (EFI_ERROR(status)) return status;
    CopyMem(old.Image, store.Image, static_cast<UINTN>(store.Size));
    OpenStore(old);
    UINT32 data_offset = store.DataOffset;
    EFI_STATUS load =
        ops->StoreLoad(ops, store.Image, static_cast<UINTN>(store.Size), 0, &data_offset);
    store.DataOffset = data_offset;
    OpenStore(store);
    if (EFI_ERROR(load)) {
        FreeTempStore(ctx, old);
        StoreRewritten(ctx, store);
        return load;
    }
    // A warning status passes the EFI_ERROR test above, so a load that ended with this one is told
    // apart here.
    bool rebuilt = load == EFI_WARN_WRITE_FAILURE;
    bool media_changed = check == EFI_MEDIA_CHANGED && !rebuilt;
    // Variables in the loaded image win, because the copy skips those it finds there. After a
    // media change the filter and the preserve function decide what is carried over; otherwise
    // whatever is missing is copied.
    EFI_STATUS copy = media_changed
                          ? CopyStore(ctx, old, store, KeepPreserved, nullptr, PreserveBootOptions)
                          : CopyStore(ctx, old, store, nullptr, nullptr, nullptr);
    if (EFI_ERROR(copy)) copy = StoreCommit(ctx, store, old);
    FreeTempStore(ctx, old);
    StoreRewritten(ctx, store);
    if (EFI_ERROR(copy)) return copy;
    return media_changed ? EFI_WARN_STALE_DATA : EFI_WARN_WRITE_FAILURE;
}

}  // namespace varsmm
