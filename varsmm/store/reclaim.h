#pragma once
// Compacting a full or dirty store around a pending write and committing the result.
#include "varsmm/store/store_access.h"

namespace varsmm {

// The write that could not be appended in place, with the instance it replaces.
struct PENDING_VARIABLE {
    VARIABLE_WRITE Write;
    UINT8* ActiveHead;  // head record of the active instance in this store, or null
    UINT8* ActiveLast;
};

EFI_STATUS ReclaimAndWrite(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, const PENDING_VARIABLE& pending);

}  // namespace varsmm
