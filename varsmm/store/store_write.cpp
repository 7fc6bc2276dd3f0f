#include "varsmm/store/store_write.h"

#include "varsmm/store/guids.h"
#include "varsmm/store/name_cache.h"
#include "varsmm/store/reclaim.h"
#include "varsmm/store/store_access.h"
#include "varsmm/store/store_commit.h"
#include "varsmm/store/store_list.h"

namespace varsmm {

namespace {

bool IsContainer(const CHAR16* name, const EFI_GUID& guid) {
    if (!SameGuid(guid, DEFAULTS_GUID)) return false;
    auto same = [](const CHAR16* a, const CHAR16* b) {
        UINTN i = 0;
        while (a[i] != 0 && a[i] == b[i]) ++i;
        return a[i] == b[i];
    };
    return same(name, STD_DEFAULTS_NAME) || same(name, MFG_DEFAULTS_NAME);
}

EFI_STATUS Locate(NVRAM_CONTEXT& ctx, const CHAR16* name, const EFI_GUID& guid, UINT32 attributes,
                  BOOLEAN runtimeOnly, VARIABLE_REF* first, VARIABLE_REF* active,
                  NVRAM_STORE** target) {
    *first = VARIABLE_REF{};
    FindVariable(ctx, name, guid, first, active);
    bool nv = (attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
    bool writes = (attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) != 0;
    if (active->Store != nullptr) {
        if (runtimeOnly && (RecordAttributes(active->Head) & NVAR_RUNTIME) == 0) {
            return EFI_INVALID_PARAMETER;
        }
        if (writes && ((active->Store == ctx.NvStore) != nv)) return EFI_INVALID_PARAMETER;
        *target = active->Store;
    } else {
        if (first->Store != nullptr && writes && !nv) return EFI_INVALID_PARAMETER;
        *target = nv ? ctx.NvStore : ctx.VolatileStore;
    }
    return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS StoreWriteVariable(NVRAM_CONTEXT& ctx, const CHAR16* name, const EFI_GUID& guid,
                              UINT32 attributes, const VOID* data, UINTN size,
                              const NVAR_AUTH_INFO* auth, BOOLEAN runtimeOnly) {
    if (name == nullptr || name[0] == 0 || (size != 0 && data == nullptr))
        return EFI_INVALID_PARAMETER;
    if (size > 0xFFFF) return EFI_OUT_OF_RESOURCES;
    bool append = (attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
    bool remove = (attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0 || (size == 0 && !append);
    VARIABLE_REF first, active;
    NVRAM_STORE* target = nullptr;
    EFI_STATUS status = Locate(ctx, name, guid, attributes, runtimeOnly, &first, &active, &target);
    if (EFI_ERROR(status)) return status;
    for (int reloads = 0;; ++reloads) {
        status = StoreReload(ctx, *target);
        if (EFI_ERROR(status)) return status;
        if (status == EFI_SUCCESS) break;
        if (reloads == 1) return EFI_DEVICE_ERROR;
        status = Locate(ctx, name, guid, attributes, runtimeOnly, &first, &active, &target);
        if (EFI_ERROR(status)) return status;
    }
    if (target->Ops == nullptr) return EFI_UNSUPPORTED;
    bool clean = StoreTailClean(*target);
    bool container = IsContainer(name, guid);

    if (remove) {
        if (active.Store == nullptr) return EFI_NOT_FOUND;
        if (container) return EFI_WRITE_PROTECTED;
        status = DeleteVariable(ctx, *target, active.Head);
        if (!EFI_ERROR(status) && first.Head == active.Head &&
            (target->Flags & STORE_NONVOLATILE)) {
            NameCacheOnDeleted(ctx, name, guid);
        } else if (!EFI_ERROR(status) && first.Head == active.Head) {
            NameCacheRebuild(ctx);
        }
        return status;
    }

    PENDING_VARIABLE pending{name, guid, attributes, data, size, auth, active.Head, active.Last};
    if (active.Store != nullptr) {
        status = clean ? AppendUpdate(ctx, *target, active.Head, active.Last, attributes, data,
                                      size, auth)
                       : EFI_OUT_OF_RESOURCES;
    } else {
        if (first.Store != nullptr && !append) {
            const UINT8* current = nullptr;
            UINTN current_size = 0;
            if (RecordData(first.Last, &current, &current_size) && current_size == size &&
                SameMem(current, data, size)) {
                return EFI_SUCCESS;  // equal to the default
            }
        }
        const UINT8* old_data = nullptr;
        UINTN old_size = 0;
        if (append && first.Store != nullptr) RecordData(first.Last, &old_data, &old_size);
        status = clean ? AppendVariable(ctx, *target, name, guid, attributes, data, size, auth,
                                        nullptr, old_data, old_size)
                       : EFI_OUT_OF_RESOURCES;
        if (!EFI_ERROR(status)) {
            NameCacheOnHeadAppended(ctx, *target, target->WritePosition - target->LastRecordSize,
                                    first);
        }
    }
    if (status == EFI_OUT_OF_RESOURCES ||
        (status == EFI_DEVICE_ERROR && !StoreTailClean(*target))) {
        status = ReclaimAndWrite(ctx, *target, pending);
    }
    if (!EFI_ERROR(status) && container) {
        PlaceDefaults(ctx);
        NameCacheRebuild(ctx);
    }
    return status;
}

}  // namespace varsmm
