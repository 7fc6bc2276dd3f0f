#pragma once
// LOCK_LIST: (GUID, name) pairs registered before ready-to-lock whose variables may not be
// written through the checked SetVariable afterwards. Layout of the pool: a 24-byte header
// (next free entry pointer, capacity, entry count), then entries of u64 size, GUID, UTF-16
// name with terminator, each rounded up to 8 bytes.
#include "varsmm/services/driver_state.h"

namespace varsmm {

// Takes the pool and writes the empty header.
void LockListInit(UINT8* pool);
EFI_STATUS LockListRegister(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID* guid);
bool LockListContains(const VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid);
// The check of the main path and the core: EFI_WRITE_PROTECTED for a listed variable when the
// list is enforced for this request.
EFI_STATUS LockListCheck(const VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid);

}  // namespace varsmm
