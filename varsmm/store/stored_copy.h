#pragma once
// Which stored copy of a variable counts. A reader sees the first copy in list order, which
// may be a default; the secure-boot rules ask what was written outside the defaults (a PK that
// only came as a default enrols nothing, and a key is verified only against a written one).
#include "varsmm/store/store_access.h"

namespace varsmm {

enum DEFAULTS_COUNT : UINT8 {
    DEFAULTS_IGNORED,  // the first copy outside the defaults stores
    DEFAULTS_COUNTED,  // the first copy in list order, as a reader sees it
};

// The copy of the variable that counts, and with data non-null its current data (pointing into
// the store image); false when there is no such copy or its data cannot be read.
inline bool FindStoredCopy(NVRAM_CONTEXT& ctx, const CHAR16* name, const EFI_GUID& guid,
                           DEFAULTS_COUNT defaults, VARIABLE_REF* copy,
                           const UINT8** data = nullptr, UINTN* size = nullptr) {
    VARIABLE_REF first{}, active{};
    if (FindVariable(ctx, name, guid, &first, &active) != EFI_SUCCESS) return false;
    *copy = defaults == DEFAULTS_COUNTED ? first : active;
    if (copy->Store == nullptr) return false;
    return data == nullptr || RecordData(copy->Last, data, size);
}

}  // namespace varsmm
