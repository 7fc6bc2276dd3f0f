#pragma once
// The four variable services over the driver's stores.
#include "varsmm/services/driver_state.h"
#include "varsmm/store/variable_write.h"

namespace varsmm {

EFI_STATUS GetVariableService(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID* guid,
                              UINT32* attributes, UINTN* size, VOID* data);
// The store read of GetVariable, without hooks.
EFI_STATUS ReadStoredVariable(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid,
                              UINT32* attributes, UINTN* size, VOID* data);

EFI_STATUS GetNextVariableNameService(VARSMM_DRIVER& d, UINTN* size, CHAR16* name, EFI_GUID* guid);

// Checked form (lock list applied): the SMI buffer and the runtime services entries.
EFI_STATUS SetVariableChecked(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID* guid,
                              UINT32 attributes, UINTN size, const VOID* data);
// Protocol form: the lock list is not applied for the duration of the call.
EFI_STATUS SetVariableProtocol(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID* guid,
                               UINT32 attributes, UINTN size, const VOID* data);
// The main path after the memory-overwrite rules (writes the driver makes itself).
EFI_STATUS SetVariableMain(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID* guid,
                           UINT32 attributes, UINTN size, const VOID* data);
// The core for writes the driver makes itself (no hooks, watchdog or mirroring): checks the
// request, then locates, authenticates and applies it.
EFI_STATUS SetVariableCore(VARSMM_DRIVER& d, const VARIABLE_WRITE& write);

EFI_STATUS QueryVariableInfoService(VARSMM_DRIVER& d, UINT32 attributes, UINT64* maximum_storage,
                                    UINT64* remaining_storage, UINT64* maximum_variable);

}  // namespace varsmm
