#include "varsmm/services/defaults_rule.h"
#include "varsmm/services/hooks.h"
#include "varsmm/services/lock_list.h"
#include "varsmm/services/mor_rules.h"
#include "varsmm/services/set_rules.h"
#include "varsmm/services/variable_services.h"
#include "varsmm/services/watchdog.h"
#include "varsmm/store/byte_io.h"
#include "varsmm/store/name_cache.h"
#include "varsmm/store/nvar_record.h"
#include "varsmm/store/reclaim.h"
#include "varsmm/store/store_access.h"
#include "varsmm/store/store_commit.h"
#include "varsmm/store/store_list.h"

namespace varsmm {

namespace {

constexpr UINTN kMaxDataSize = 0xFFFF;

struct TARGET {
    VARIABLE_REF First;
    VARIABLE_REF Active;
    NVRAM_STORE* Store;
};

// Finds the instances and the store the request changes (core step 2).
EFI_STATUS Locate(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid, UINT32 attributes,
                  TARGET* t) {
    t->First = {};
    t->Active = {};
    if (FindVariable(d.Store, name, guid, &t->First, &t->Active) != EFI_SUCCESS) {
        t->First = {};
        t->Active = {};
    }
    bool nv = (attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
    bool bs = (attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) != 0;
    if (t->Active.Store != nullptr) {
        if (RuntimeOnlyMode(d) && (RecordAttributes(t->Active.Head) & NVAR_RUNTIME) == 0) {
            return EFI_INVALID_PARAMETER;
        }
        if (bs && t->Active.Store != (nv ? d.Store.NvStore : d.Store.VolatileStore)) {
            return EFI_INVALID_PARAMETER;
        }
        t->Store = t->Active.Store;
        return EFI_SUCCESS;
    }
    if (t->First.Store != nullptr && bs && !nv) return EFI_INVALID_PARAMETER;
    t->Store = nv ? d.Store.NvStore : d.Store.VolatileStore;
    return t->Store == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
}

bool DataEquals(const VARIABLE_REF& v, const VOID* data, UINTN size) {
    const UINT8* stored = nullptr;
    UINTN stored_size = 0;
    return RecordData(v.Last, &stored, &stored_size) && stored_size == size &&
           (size == 0 || SameMem(stored, data, size));
}

void ContainerChanged(VARSMM_DRIVER& d) {
    PlaceDefaults(d.Store);
    NameCacheRebuild(d.Store);
}

EFI_STATUS Reclaim(VARSMM_DRIVER& d, NVRAM_STORE& store, const CHAR16* name, const EFI_GUID& guid,
                   UINT32 attributes, UINTN size, const VOID* data, const VARIABLE_REF& active) {
    PENDING_VARIABLE p{};
    p.Name = name;
    p.Guid = guid;
    p.Attributes = attributes;
    p.Data = data;
    p.Size = size;
    if (active.Store == &store) {
        p.ActiveHead = active.Head;
        p.ActiveLast = active.Last;
    }
    return ReclaimAndWrite(d.Store, store, p);
}

EFI_STATUS Delete(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid, const TARGET& t) {
    if (t.Active.Store == nullptr) return EFI_NOT_FOUND;
    if (d.Store.ExitBootServicesSeen && t.Active.Store == d.Store.VolatileStore) {
        return EFI_INVALID_PARAMETER;
    }
    if (IsDefaultsContainer(name, guid)) return EFI_WRITE_PROTECTED;
    if (t.Active.Store->Ops == nullptr) return EFI_UNSUPPORTED;
    EFI_STATUS s = DeleteVariable(d.Store, *t.Active.Store, t.Active.Head);
    if (s == EFI_SUCCESS && t.First.Head == t.Active.Head) NameCacheOnDeleted(d.Store, name, guid);
    return s;
}

}  // namespace

EFI_STATUS SetVariableCore(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID* guid,
                           UINT32 attributes, UINTN size, const VOID* data) {
    if (size > kMaxDataSize) return EFI_OUT_OF_RESOURCES;
    EFI_STATUS s = CheckSetParameters(d, name, guid, attributes, size, data);
    if (s != EFI_SUCCESS) return s;
    s = LockListCheck(d, name, *guid);
    if (s != EFI_SUCCESS) return s;

    TARGET t{};
    for (int attempt = 0;; ++attempt) {
        s = Locate(d, name, *guid, attributes, &t);
        if (s != EFI_SUCCESS) return s;
        s = StoreReload(d.Store, *t.Store);
        if (s == EFI_SUCCESS) break;
        if (EFI_ERROR(s)) return s;
        if (attempt == 1) return EFI_DEVICE_ERROR;
    }
    NVRAM_STORE& store = *t.Store;
    bool clean = StoreTailClean(store);
    if (NameStorageBytes(name) > store.Size) return EFI_OUT_OF_RESOURCES;

    if (IsDeleteRequest(attributes, size)) return Delete(d, name, *guid, t);
    if (store.Ops == nullptr) return EFI_UNSUPPORTED;
    bool container = IsDefaultsContainer(name, *guid);
    bool appended = clean;

    if (t.Active.Store != nullptr) {
        if (container) {
            s = CheckContainerUpdate(d, t.Active, data, size);
            if (s != EFI_SUCCESS) return s;
        }
        s = clean ? AppendUpdate(d.Store, store, t.Active.Head, t.Active.Last, attributes, data,
                                 size, nullptr)
                  : Reclaim(d, store, name, *guid, attributes, size, data, t.Active);
    } else {
        bool append = (attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
        if (t.First.Store != nullptr && !append && DataEquals(t.First, data, size)) {
            return EFI_SUCCESS;
        }
        if (!clean) {
            s = Reclaim(d, store, name, *guid, attributes, size, data, t.Active);
        } else {
            UINT8* head = store.WritePosition;
            s = AppendVariable(d.Store, store, name, *guid, attributes, data, size, nullptr,
                               nullptr, nullptr, 0);
            if (s == EFI_SUCCESS && !container) NameCacheOnHeadAppended(d.Store, store, head, t.First);
        }
    }
    if (appended &&
        (s == EFI_OUT_OF_RESOURCES || (s == EFI_DEVICE_ERROR && !StoreTailClean(store)))) {
        // The failed append may have moved the chain; find the active instance again.
        VARIABLE_REF first{}, active{};
        if (FindVariable(d.Store, name, *guid, &first, &active) != EFI_SUCCESS) active = {};
        s = Reclaim(d, store, name, *guid, attributes, size, data, active);
    }
    if (s == EFI_SUCCESS && container) ContainerChanged(d);
    return s;
}

EFI_STATUS SetVariableMain(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID* guid,
                           UINT32 attributes, UINTN size, const VOID* data) {
    EFI_STATUS s = CheckSetParameters(d, name, guid, attributes, size, data);
    if (s != EFI_SUCCESS) return s;
    s = LockListCheck(d, name, *guid);
    if (s != EFI_SUCCESS) return s;
    WatchdogArm(d);
    s = RunSetPreHooks(d, name, *guid, attributes, size, data);
    if (s == EFI_UNSUPPORTED) s = SetVariableCore(d, name, guid, attributes, size, data);
    RunSetPostHooks(d, name, *guid, attributes, size, data, s);
    WatchdogDisarm(d);
    if (s == EFI_SUCCESS) MirrorStores(d, attributes, size);
    return s;
}

EFI_STATUS SetVariableChecked(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID* guid,
                              UINT32 attributes, UINTN size, const VOID* data) {
    EFI_STATUS s;
    if (ApplyMorRules(d, name, guid, attributes, size, data, &s)) return s;
    return SetVariableMain(d, name, guid, attributes, size, data);
}

EFI_STATUS SetVariableProtocol(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID* guid,
                               UINT32 attributes, UINTN size, const VOID* data) {
    BOOLEAN saved = d.LockListChecked;
    d.LockListChecked = 0;
    EFI_STATUS s = SetVariableChecked(d, name, guid, attributes, size, data);
    d.LockListChecked = saved;
    return s;
}

}  // namespace varsmm
