#pragma once
// Compacting a full or dirty store around a pending write and committing the result.
#include "varsmm/store/store_access.h"

namespace varsmm {

// The write that could not be appended in place.
struct PENDING_VARIABLE {
    const CHAR16* Name;
    EFI_GUID Guid;
    UINT32 Attributes;  // with EFI_VARIABLE_APPEND_WRITE when appending
    const VOID* Data;
    UINTN Size;
    const NVAR_AUTH_INFO* Auth;  // authentication data for the new record, or null
    UINT8* ActiveHead;           // head record of the active instance in this store, or null
    UINT8* ActiveLast;
};

EFI_STATUS ReclaimAndWrite(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, const PENDING_VARIABLE& pending);

}  // namespace varsmm
