#pragma once
// Which key verifies a time-based variable.
#include "uefi/efi_types.h"

namespace varsmm {

enum AUTH_VARIABLE_KIND : UINT32 {
    AUTH_KIND_PK = 0,           // verified against PK
    AUTH_KIND_KEK = 1,          // against PK
    AUTH_KIND_DB = 2,           // image-security databases: KEK, then PK
    AUTH_KIND_OS_RECOVERY = 3,  // dbr, then KEK, then PK
    AUTH_KIND_SIGNER = 4,       // the identity of the signer that created it
};

AUTH_VARIABLE_KIND AuthVariableKind(const CHAR16* name, const EFI_GUID& guid);
inline bool IsKeyVariableKind(AUTH_VARIABLE_KIND k) { return k <= AUTH_KIND_OS_RECOVERY; }

}  // namespace varsmm
