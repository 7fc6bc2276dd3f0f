#include "varsmm/store/reclaim.h"

#include "varsmm/store/preserve.h"
#include "varsmm/store/store_commit.h"
#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_walk.h"

namespace varsmm {

// Pass 1 drops variables; it is worth it only for small growth or listed variables.
static bool WorthSecondPass(const VARIABLE_WRITE& w, UINTN old_size) {
    if (w.Size < 0x400) return true;
    if (w.Size >= old_size && w.Size - old_size < 0x200) return true;
    return InPreservedVariables(w.Name, w.Guid) || InKeepByGuidList(w.Guid);
}

EFI_STATUS ReclaimAndWrite(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, const PENDING_VARIABLE& p) {
    if (store.Ops == nullptr) return EFI_UNSUPPORTED;
    const VARIABLE_WRITE& w = p.Write;
    UINT8* head = p.ActiveHead;
    const UINT8* old_data = nullptr;
    UINTN old_size = 0;
    if (head != nullptr) {
        UINT8* last = p.ActiveLast != nullptr ? p.ActiveLast : ChainLast(store, head);
        if (!RecordData(last, &old_data, &old_size)) old_size = 0;
        // Only the SMRAM image: compaction then leaves the old value behind.
        head[NVAR_OFFSET_ATTRIBUTES] =
            static_cast<UINT8>(head[NVAR_OFFSET_ATTRIBUTES] & ~NVAR_VALID);
    } else if (IsAppend(w)) {
        // Without an instance of its own an append starts from the default, as it does in place.
        VARIABLE_REF first{};
        if (FindVariable(ctx, w.Name, w.Guid, &first, nullptr) == EFI_SUCCESS &&
            (first.Store->Flags & STORE_DEFAULTS) != 0 &&
            !RecordData(first.Last, &old_data, &old_size)) {
            old_size = 0;
        }
    }
    bool append = IsAppend(w) && old_data != nullptr;
    bool committed = false;
    EFI_STATUS status = EFI_OUT_OF_RESOURCES;
    for (int pass = 0; pass < 2; ++pass) {
        NVRAM_STORE temp;
        status = CreateTempStore(ctx, store.Size, store.DataOffset, store.Flags, &temp);
        if (EFI_ERROR(status)) break;
        status = pass == 0
                     ? CopyStore(ctx, store, temp, nullptr, nullptr, nullptr)
                     : CopyStore(ctx, store, temp, KeepInReclaim, nullptr, PreserveBootOptions);
        if (!EFI_ERROR(status)) {
            status = AppendVariable(
                ctx, temp, w,
                HEAD_RECORD_ORIGIN{head, append ? old_data : nullptr, append ? old_size : 0});
        }
        if (!EFI_ERROR(status)) {
            committed = true;
            status = StoreCommit(ctx, store, temp);
            FreeTempStore(ctx, temp);
            break;
        }
        FreeTempStore(ctx, temp);
        if (pass == 0 && status == EFI_OUT_OF_RESOURCES && WorthSecondPass(w, old_size)) continue;
        break;
    }
    if (committed && !EFI_ERROR(status)) return EFI_SUCCESS;
    // A failed commit has rewritten the image; the old head is no longer there to repair.
    if (head != nullptr && !committed) {
        head[NVAR_OFFSET_ATTRIBUTES] =
            static_cast<UINT8>(head[NVAR_OFFSET_ATTRIBUTES] | NVAR_VALID);
    }
    EFI_STATUS reload = StoreReload(ctx, store);
    (void)reload;
    return status;
}

}  // namespace varsmm
