#pragma once
// The rule for replacing a defaults container (StdDefaults, MfgDefaults): the new image may only
// change the data of variables the container already has, keeping their sizes and attributes.
#include "varsmm/services/driver_state.h"
#include "varsmm/store/store_write.h"

namespace varsmm {

// EFI_SUCCESS when the new image may replace the current container, else EFI_ACCESS_DENIED.
EFI_STATUS CheckContainerUpdate(VARSMM_DRIVER& d, const VARIABLE_REF& current, const VOID* data,
                                UINTN size);

}  // namespace varsmm
