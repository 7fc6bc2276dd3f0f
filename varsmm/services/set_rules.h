#pragma once
// The SetVariable parameter and attribute rules: the generic checks, the tables of the global
// and image-security GUIDs with the value rules, and the hardware-error-record rule.
#include "varsmm/services/driver_state.h"
#include "varsmm/store/variable_write.h"

namespace varsmm {

// Every check of the main path's first step; EFI_SUCCESS or EFI_INVALID_PARAMETER.
EFI_STATUS CheckSetParameters(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID* guid,
                              UINT32 attributes, UINTN size, const VOID* data);

// The value rule of PlatformLang against the given PlatformLangCodes (null when absent).
bool PlatformLangAcceptable(const UINT8* value, UINTN size, const UINT8* codes, UINTN codes_size);

}  // namespace varsmm
