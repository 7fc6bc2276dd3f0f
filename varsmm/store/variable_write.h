#pragma once
// One variable write as it travels from the services through the store down to the records it
// appends: what is written, and the authentication data a new record carries.
#include "varsmm/store/nvar_record.h"

namespace varsmm {

struct VARIABLE_WRITE {
    const CHAR16* Name;
    EFI_GUID Guid;
    UINT32 Attributes;  // UEFI attributes, with EFI_VARIABLE_APPEND_WRITE when appending
    const VOID* Data;
    UINTN Size;
    const NVAR_AUTH_INFO* Auth;  // authentication data for the new record, or null
};

// attributes without BOOTSERVICE_ACCESS, or size 0 without APPEND_WRITE, delete.
inline bool IsDeleteRequest(UINT32 attributes, UINTN size) {
    return (attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0 ||
           (size == 0 && (attributes & EFI_VARIABLE_APPEND_WRITE) == 0);
}
inline bool IsDeleteRequest(const VARIABLE_WRITE& w) {
    return IsDeleteRequest(w.Attributes, w.Size);
}
inline bool IsAppend(const VARIABLE_WRITE& w) {
    return (w.Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
}

// What a new head record carries over besides the write: the record it copies (whose inline
// GUID is kept) and the data placed before the new data when appending.
struct HEAD_RECORD_ORIGIN {
    const UINT8* Source;
    const VOID* OldData;
    UINTN OldSize;
};

}  // namespace varsmm
