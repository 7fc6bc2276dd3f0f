#include "varsmm/auth/authenticate.h"
#include "varsmm/services/defaults_rule.h"
#include "varsmm/services/hooks.h"
#include "varsmm/services/lock_list.h"
#include "varsmm/services/mor_rules.h"
#include "varsmm/services/set_rules.h"
#include "varsmm/services/variable_services.h"
#include "varsmm/services/watchdog.h"
#include "varsmm/store/store_write.h"

namespace varsmm {

namespace {

// The parameter and lock-list checks, run once per request: by the main path before its hooks,
// or by the core when a write of the driver's own enters it directly.
EFI_STATUS CheckRequest(VARSMM_DRIVER& d, const VARIABLE_WRITE& w) {
    EFI_STATUS s = CheckSetParameters(d, w.Name, &w.Guid, w.Attributes, w.Size, w.Data);
    return s != EFI_SUCCESS ? s : LockListCheck(d, w.Name, w.Guid);
}

// The core's steps once the request is checked.
EFI_STATUS WriteCheckedRequest(VARSMM_DRIVER& d, VARIABLE_WRITE w) {
    // 1. Where the write lands: store-kind and runtime rules, reload when flash changed.
    WRITE_TARGET target;
    EFI_STATUS s = StoreLocateWrite(d.Store, w, RuntimeOnlyMode(d), &target);
    if (s != EFI_SUCCESS) return s;
    // 2. Authentication: the descriptor is checked and removed; an append that adds nothing
    // new ends here.
    NVAR_AUTH_INFO auth;
    s = AuthenticateVariable(d, w, target.Active, &auth);
    if (s == EFI_ALREADY_STARTED) return EFI_SUCCESS;
    if (s != EFI_SUCCESS) return s;
    // 3. A new defaults container must keep the shape of the current one.
    if (!IsDeleteRequest(w) && target.Active.Store != nullptr &&
        IsDefaultsContainer(w.Name, w.Guid)) {
        s = CheckContainerUpdate(d, target.Active, w.Data, w.Size);
        if (s != EFI_SUCCESS) return s;
    }
    // 4. Delete, update or create.
    return StoreApplyWrite(d.Store, w, target);
}

constexpr UINTN kMaxDataSize = 0xFFFF;

}  // namespace

EFI_STATUS SetVariableCore(VARSMM_DRIVER& d, const VARIABLE_WRITE& w) {
    if (w.Size > kMaxDataSize) return EFI_OUT_OF_RESOURCES;
    EFI_STATUS s = CheckRequest(d, w);
    return s != EFI_SUCCESS ? s : WriteCheckedRequest(d, w);
}

EFI_STATUS SetVariableMain(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID* guid,
                           UINT32 attributes, UINTN size, const VOID* data) {
    if (guid == nullptr) return EFI_INVALID_PARAMETER;
    const VARIABLE_WRITE w{name, *guid, attributes, data, size, nullptr};
    EFI_STATUS s = CheckRequest(d, w);
    if (s != EFI_SUCCESS) return s;
    WatchdogArm(d);
    s = RunSetPreHooks(d, name, *guid, attributes, size, data);
    if (s == EFI_UNSUPPORTED) {
        s = size > kMaxDataSize ? EFI_OUT_OF_RESOURCES : WriteCheckedRequest(d, w);
    }
    RunSetPostHooks(d, name, *guid, attributes, size, data, s);
    WatchdogDisarm(d);
    if (s == EFI_SUCCESS && d.AfterWrite != nullptr) d.AfterWrite(d, attributes, size);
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
