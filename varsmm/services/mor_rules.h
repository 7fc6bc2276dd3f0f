#pragma once
// The MemoryOverwriteRequestControl and ...ControlLock rules applied in front of the main
// SetVariable path once ready-to-lock has switched them on.
#include "varsmm/services/driver_state.h"

namespace varsmm {

// True when the rules decided the request (*result is its answer); false when it goes on to
// the main path unchanged.
bool ApplyMorRules(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                   UINTN size, const VOID* data, EFI_STATUS* result);

}  // namespace varsmm
