#include "varsmm/services/defaults_rule.h"
#include "varsmm/services/hooks.h"
#include "varsmm/services/lock_list.h"
#include "varsmm/services/mor_rules.h"
#include "varsmm/services/set_rules.h"
#include "varsmm/services/variable_services.h"
#include "varsmm/services/watchdog.h"
#include "varsmm/store/byte_io.h"
#include "varsmm/store/nvar_record.h"
#include "varsmm/store/store_access.h"
#include "varsmm/store/store_write.h"

namespace varsmm {

namespace {
constexpr UINTN kMaxDataSize = 0xFFFF;
}

EFI_STATUS SetVariableCore(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID* guid,
                           UINT32 attributes, UINTN size, const VOID* data) {
    if (size > kMaxDataSize) return EFI_OUT_OF_RESOURCES;
    EFI_STATUS s = CheckSetParameters(d, name, guid, attributes, size, data);
    if (s != EFI_SUCCESS) return s;
    s = LockListCheck(d, name, *guid);
    if (s != EFI_SUCCESS) return s;

    // The rules that depend on the driver's modes; the store write does the rest.
    VARIABLE_REF first{}, active{};
    if (FindVariable(d.Store, name, *guid, &first, &active) != EFI_SUCCESS) active = {};
    bool remove = IsDeleteRequest(attributes, size);
    bool writes = (attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) != 0;
    bool nv = (attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
    if (active.Store != nullptr) {
        if (RuntimeOnlyMode(d) && (RecordAttributes(active.Head) & NVAR_RUNTIME) == 0) {
            return EFI_INVALID_PARAMETER;
        }
        // A write keeps the variable in the kind of store it lives in.
        if (writes && ((active.Store->Flags & STORE_NONVOLATILE) != 0) != nv) {
            return EFI_INVALID_PARAMETER;
        }
    } else if (first.Store != nullptr && writes && !nv) {
        return EFI_INVALID_PARAMETER;  // only a default, which is non-volatile
    }
    NVRAM_STORE* target = active.Store;
    if (target == nullptr) target = nv ? d.Store.NvStore : d.Store.VolatileStore;
    if (target == nullptr) return EFI_NOT_FOUND;
    if (NameStorageBytes(name) > target->Size) return EFI_OUT_OF_RESOURCES;
    // Authenticated writes are verified by the secure-boot code; until it serves them, no
    // authenticated variable is written or removed without a signature check.
    constexpr UINT32 kAuthenticated = EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                      EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
    if ((attributes & kAuthenticated) != 0 ||
        (active.Store != nullptr && (RecordAttributes(active.Head) & NVAR_AUTH_WRITE) != 0)) {
        return EFI_SECURITY_VIOLATION;
    }
    if (remove && active.Store != nullptr && d.Store.ExitBootServicesSeen &&
        active.Store == d.Store.VolatileStore) {
        return EFI_INVALID_PARAMETER;
    }
    if (!remove && active.Store != nullptr && IsDefaultsContainer(name, *guid)) {
        s = CheckContainerUpdate(d, active, data, size);
        if (s != EFI_SUCCESS) return s;
    }
    return StoreWriteVariable(d.Store, name, *guid, attributes, data, size, nullptr,
                              RuntimeOnlyMode(d));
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
