#pragma once
// The SetVariable pre-hooks of secure boot: the key handler that follows a write of PK, KEK,
// the databases or the OS-recovery variables with the mode changes it causes, and the guard
// that freezes the secure-boot state variables.
#include "varsmm/services/driver_state.h"

namespace varsmm {

EFI_STATUS SecureBootKeyHandler(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid,
                                UINT32 attributes, UINTN size, const VOID* data);
EFI_STATUS SecureBootStateGuard(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid,
                                UINT32 attributes, UINTN size, const VOID* data);

}  // namespace varsmm
