#include "varsmm/store/store_write.h"

#include "varsmm/store/guids.h"
#include "varsmm/store/name_cache.h"
#include "varsmm/store/reclaim.h"
#include "varsmm/store/store_commit.h"
#include "varsmm/store/store_list.h"

namespace varsmm {

namespace {

bool SameName(const CHAR16* a, const CHAR16* b) {
    // Stops at the first difference or at the end of a, so the final comparison is true only if
    // both names end together: "Std" against "StdDefaults" stops at index 3 with 0 against 'D'.
    UINTN i = 0;
    while (a[i] != 0 && a[i] == b[i]) ++i;
    return a[i] == b[i];
}

// The store-kind and runtime rules against the instances found now.
EFI_STATUS Locate(NVRAM_CONTEXT& ctx, const VARIABLE_WRITE& w, BOOLEAN runtimeOnly,
                  WRITE_TARGET* t) {
    *t = WRITE_TARGET{};
    FindVariable(ctx, w.Name, w.Guid, &t->First, &t->Active);
    bool nv = (w.Attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
    // Without this attribute the request is a delete, and such a delete need not repeat the right
    // NON_VOLATILE bit: the store-kind tests are skipped.
    bool writes = (w.Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) != 0;
    const VARIABLE_REF& active = t->Active;
    if (active.Store != nullptr) {
        if (runtimeOnly && (RecordAttributes(active.Head) & NVAR_RUNTIME) == 0) {
            return EFI_INVALID_PARAMETER;
        }
        // A write keeps the variable in the kind of store it lives in.
        if (writes && ((active.Store->Flags & STORE_NONVOLATILE) != 0) != nv) {
            return EFI_INVALID_PARAMETER;
        }
        t->Store = active.Store;
    } else {
        if (t->First.Store != nullptr && writes && !nv) {
            return EFI_INVALID_PARAMETER;  // only a default, which is non-volatile
        }
        t->Store = nv ? ctx.NvStore : ctx.VolatileStore;
    }
    return t->Store != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS Delete(NVRAM_CONTEXT& ctx, const VARIABLE_WRITE& w, const WRITE_TARGET& t) {
    if (t.Active.Store == nullptr) return EFI_NOT_FOUND;
    // After exit-boot-services the volatile store is fixed.
    if (ctx.ExitBootServicesSeen && t.Active.Store == ctx.VolatileStore) {
        return EFI_INVALID_PARAMETER;
    }
    if (IsDefaultsContainer(w.Name, w.Guid)) return EFI_WRITE_PROTECTED;
    NVRAM_STORE& store = *t.Store;
    EFI_STATUS status = DeleteVariable(ctx, store, t.Active.Head);
    // When the two heads differ, First lies in a defaults store and is still the first instance
    // after the delete, so the name cache is left as it is.
    if (EFI_ERROR(status) || t.First.Head != t.Active.Head) return status;
    if (store.Flags & STORE_NONVOLATILE) {
        NameCacheOnDeleted(ctx, w.Name, w.Guid);
    } else {
        NameCacheRebuild(ctx);
    }
    return status;
}

// A new instance: a head record, or nothing when it would only repeat the default.
EFI_STATUS Create(NVRAM_CONTEXT& ctx, const VARIABLE_WRITE& w, const WRITE_TARGET& t, bool clean) {
    const VARIABLE_REF& first = t.First;
    // Appending nothing to a variable that has no instance of its own changes nothing.
    if (IsAppend(w) && w.Size == 0) return EFI_SUCCESS;
    HEAD_RECORD_ORIGIN origin{};
    if (first.Store != nullptr && !IsAppend(w)) {
        const UINT8* current = nullptr;
        UINTN current_size = 0;
        if (RecordData(first.Last, &current, &current_size) && current_size == w.Size &&
            SameMem(current, w.Data, w.Size)) {
            return EFI_SUCCESS;  // equal to the default
        }
    }
    // Appending to a variable that exists only as a default starts from the default's data:
    // default 01 02 with 03 appended becomes 01 02 03 in the new record.
    if (IsAppend(w) && first.Store != nullptr) {
        const UINT8* old_data = nullptr;
        if (RecordData(first.Last, &old_data, &origin.OldSize)) origin.OldData = old_data;
    }
    // Tested only after the cases that write nothing, so those do not cause a compaction. This
    // status sends StoreApplyWrite to ReclaimAndWrite.
    if (!clean) return EFI_OUT_OF_RESOURCES;
    NVRAM_STORE& store = *t.Store;
    EFI_STATUS status = AppendVariable(ctx, store, w, origin);
    if (!EFI_ERROR(status)) {
        // The new head is the last record written, so it starts its own size before the write
        // position: 0x480 - 0x40 = 0x440.
        NameCacheOnHeadAppended(ctx, store, store.WritePosition - store.LastRecordSize, first);
    }
    return status;
}

}  // namespace

bool IsDefaultsContainer(const CHAR16* name, const EFI_GUID& guid) {
    return name != nullptr && SameGuid(guid, DEFAULTS_GUID) &&
           (SameName(name, STD_DEFAULTS_NAME) || SameName(name, MFG_DEFAULTS_NAME));
}

EFI_STATUS StoreLocateWrite(NVRAM_CONTEXT& ctx, const VARIABLE_WRITE& w, BOOLEAN runtimeOnly,
                            WRITE_TARGET* t) {
    if (w.Name == nullptr || w.Name[0] == 0 || (w.Size != 0 && w.Data == nullptr))
        return EFI_INVALID_PARAMETER;
    if (w.Size > 0xFFFF) return EFI_OUT_OF_RESOURCES;
    EFI_STATUS status = Locate(ctx, w, runtimeOnly, t);
    if (EFI_ERROR(status)) return status;
    // Plain EFI_SUCCESS ends the loop; a warning means the target must be located again. One such
    // round is accepted, and a second warning in a row gives EFI_DEVICE_ERROR.
    for (int reloads = 0;; ++reloads) {
        status = StoreReload(ctx, *t->Store);
        if (EFI_ERROR(status)) return status;
        if (status == EFI_SUCCESS) break;
        if (reloads == 1) return EFI_DEVICE_ERROR;
        status = Locate(ctx, w, runtimeOnly, t);
        if (EFI_ERROR(status)) return status;
    }
    // Checked after the loop because a repeated Locate may choose another store.
    if (NameStorageBytes(w.Name) > t->Store->Size) return EFI_OUT_OF_RESOURCES;
    return EFI_SUCCESS;
}

EFI_STATUS StoreApplyWrite(NVRAM_CONTEXT& ctx, const VARIABLE_WRITE& w, const WRITE_TARGET& t) {
    NVRAM_STORE& store = *t.Store;
    if (store.Ops == nullptr) return EFI_UNSUPPORTED;
    if (IsDeleteRequest(w)) return Delete(ctx, w, t);
    bool clean = StoreTailClean(store);
    EFI_STATUS status;
    if (t.Active.Store != nullptr) {
        // The attribute rule holds also for an update that has to compact the store first.
        if (!UpdateAttributesAgree(store, t.Active.Head, w.Attributes)) return EFI_INVALID_PARAMETER;
        status = clean ? AppendUpdate(ctx, store, t.Active.Head, t.Active.Last, w)
                       : EFI_OUT_OF_RESOURCES;
    } else {
        status = Create(ctx, w, t, clean);
    }
    if (status == EFI_OUT_OF_RESOURCES || (status == EFI_DEVICE_ERROR && !StoreTailClean(store))) {
        status = ReclaimAndWrite(ctx, store, PENDING_VARIABLE{w, t.Active.Head, t.Active.Last});
    }
    if (!EFI_ERROR(status) && IsDefaultsContainer(w.Name, w.Guid)) {
        PlaceDefaults(ctx);
        NameCacheRebuild(ctx);
    }
    return status;
}

EFI_STATUS StoreWriteVariable(NVRAM_CONTEXT& ctx, const VARIABLE_WRITE& w, BOOLEAN runtimeOnly) {
    WRITE_TARGET target;
    EFI_STATUS status = StoreLocateWrite(ctx, w, runtimeOnly, &target);
    return EFI_ERROR(status) ? status : StoreApplyWrite(ctx, w, target);
}

}  // namespace varsmm
