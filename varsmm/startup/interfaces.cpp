/*
 * Places the variable services behind protocol tables and the runtime services table, and handles
 * the later phase changes: ready to lock, the runtime-rules switch and ExitBootServices. The
 * published functions have no context argument, so each entry fetches Driver() and forwards to the
 * matching service. InitPublishedInterfaces must run before PublishInterfaces, which hands out the
 * addresses of the tables it fills.
 */
#include "varsmm/auth/secure_boot_state.h"
#include "varsmm/services/variable_guids.h"
#include "varsmm/services/variable_services.h"
#include "varsmm/startup/startup.h"
#include "varsmm/store/name_cache.h"

namespace varsmm {

namespace {

EFI_STATUS EFIAPI GetVariableEntry(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes,
                                   UINTN* size, VOID* data) {
    return GetVariableService(Driver(), name, guid, attributes, size, data);
}

EFI_STATUS EFIAPI GetNextVariableNameEntry(UINTN* size, CHAR16* name, EFI_GUID* guid) {
    return GetNextVariableNameService(Driver(), size, name, guid);
}

EFI_STATUS EFIAPI SetVariableCheckedEntry(const CHAR16* name, const EFI_GUID* guid,
                                          UINT32 attributes, UINTN size, const VOID* data) {
    return SetVariableChecked(Driver(), name, guid, attributes, size, data);
}

// This form goes only into the SMM variable protocol. The SMI protocol and the runtime services
// table get the checked form, so the lock list stays in force for them.
EFI_STATUS EFIAPI SetVariableProtocolEntry(const CHAR16* name, const EFI_GUID* guid,
                                           UINT32 attributes, UINTN size, const VOID* data) {
    return SetVariableProtocol(Driver(), name, guid, attributes, size, data);
}

EFI_STATUS EFIAPI QueryVariableInfoEntry(UINT32 attributes, UINT64* maximum_storage,
                                         UINT64* remaining_storage, UINT64* maximum_variable) {
    return QueryVariableInfoService(Driver(), attributes, maximum_storage, remaining_storage,
                                    maximum_variable);
}

constexpr UINT32 kMorAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

}  // namespace

void InitPublishedInterfaces(VARSMM_DRIVER& d) {
    d.SmmVariable = {GetVariableEntry, GetNextVariableNameEntry, SetVariableProtocolEntry,
                     QueryVariableInfoEntry};
    d.VariableSmi = {GetVariableEntry, GetNextVariableNameEntry, SetVariableCheckedEntry,
                     QueryVariableInfoEntry};
    d.Update = {MergeImage, SwitchAreas};
}

EFI_STATUS PublishInterfaces(VARSMM_DRIVER& d) {
    if (EFI_RUNTIME_SERVICES* rt = d.RuntimeServices) {
        rt->GetVariable = GetVariableEntry;
        rt->GetNextVariableName = GetNextVariableNameEntry;
        rt->SetVariable = SetVariableCheckedEntry;
        rt->QueryVariableInfo = QueryVariableInfoEntry;
    }
    EFI_SMM_SYSTEM_TABLE2* smst = d.Smst;
    if (smst->SmmInstallProtocolInterface == nullptr ||
        smst->SmmInstallConfigurationTable == nullptr) {
        return EFI_UNSUPPORTED;
    }
    // A null handle makes the first installation create one; the next two reuse it, so all three
    // protocols sit on the same handle.
    d.Handle = nullptr;
    EFI_STATUS s = smst->SmmInstallProtocolInterface(&d.Handle, &SMM_VARIABLE_PROTOCOL_GUID,
                                                     EFI_NATIVE_INTERFACE, &d.SmmVariable);
    if (s == EFI_SUCCESS) {
        s = smst->SmmInstallProtocolInterface(&d.Handle, &VARIABLE_SMI_GUID, EFI_NATIVE_INTERFACE,
                                              &d.VariableSmi);
    }
    if (s == EFI_SUCCESS) {
        s = smst->SmmInstallProtocolInterface(&d.Handle, &NVRAM_UPDATE_PROTOCOL_GUID,
                                              EFI_NATIVE_INTERFACE, &d.Update);
    }
    if (s != EFI_SUCCESS) return s;
    // The published table is a single 64-bit value, the address of RuntimeRulesSwitch, which a
    // consumer reads and then calls.
    d.RuntimeSwitchTable = static_cast<UINT64>(reinterpret_cast<UINTN>(RuntimeRulesSwitch));
    return smst->SmmInstallConfigurationTable(smst, &RUNTIME_SWITCH_GUID, &d.RuntimeSwitchTable,
                                              sizeof d.RuntimeSwitchTable);
}

EFI_STATUS EFIAPI ReadyToLockNotify(const EFI_GUID*, VOID*, EFI_HANDLE) {
    VARSMM_DRIVER& d = Driver();
    d.ReadyToLockSeen = 1;
    UINT8 zero = 0;
    // SetVariableMain is used because it skips ApplyMorRules, which SetVariableChecked would run
    // first. The statuses of these writes are ignored, so the notification reports success either
    // way.
    SetVariableMain(d, MOR_CONTROL_LOCK_NAME, &MOR_CONTROL_LOCK_GUID, kMorAttributes, 1, &zero);
    UINTN size = 0;
    // A size of zero only asks whether the variable exists: one with data answers
    // EFI_BUFFER_TOO_SMALL and is left alone, and only EFI_NOT_FOUND leads to its creation with
    // one zero byte.
    if (GetVariableService(d, MOR_CONTROL_NAME, &MOR_CONTROL_GUID, nullptr, &size, nullptr) ==
        EFI_NOT_FOUND) {
        SetVariableMain(d, MOR_CONTROL_NAME, &MOR_CONTROL_GUID, kMorAttributes, 1, &zero);
    }
    // Set last, after the driver's own writes of both variables.
    d.MorChecksActive = 1;
    return EFI_SUCCESS;
}

// The argument is inverted: nonzero suspends the rules and zero restores them. In
// CheckSetParameters this lifts only the demand for runtime access after ExitBootServices; the
// demand for non-volatile storage stays.
EFI_STATUS EFIAPI RuntimeRulesSwitch(UINTN Suspend) {
    Driver().RuntimeRulesEnabled = Suspend != 0 ? 0 : 1;
    return EFI_SUCCESS;
}

void ExitBootServicesRequest(VARSMM_DRIVER& d) {
    // An operating system starting means the pre-boot phase is over, notified or not; it ends
    // first so that its boot-time marker can still be written.
    SecureBootPreBootEnd(d);
    // From here on CheckSetParameters applies its runtime demands to requests with nonzero
    // attributes.
    d.Store.ExitBootServicesSeen = 1;
    NameCacheDisable(d.Store);
}

}  // namespace varsmm
