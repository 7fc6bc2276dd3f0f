#pragma once
// The ordered hook chains of GetVariable and SetVariable. A hook answers EFI_UNSUPPORTED to
// hand the request on; any other answer ends the chain and is the service's result.
#include "varsmm/services/driver_state.h"

namespace varsmm {

typedef EFI_STATUS (*GET_HOOK)(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid,
                               UINT32* attributes, UINTN* size, VOID* data);
typedef EFI_STATUS (*SET_PRE_HOOK)(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid,
                                   UINT32 attributes, UINTN size, const VOID* data);
typedef EFI_STATUS (*SET_POST_HOOK)(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid,
                                    UINT32 attributes, UINTN size, const VOID* data,
                                    EFI_STATUS status);

EFI_STATUS RunGetHooks(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid,
                       UINT32* attributes, UINTN* size, VOID* data);
EFI_STATUS RunSetPreHooks(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid,
                          UINT32 attributes, UINTN size, const VOID* data);
void RunSetPostHooks(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid, UINT32 attributes,
                     UINTN size, const VOID* data, EFI_STATUS status);

}  // namespace varsmm
