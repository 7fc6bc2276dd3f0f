#pragma once
// GetNextVariableName over the store list: a saved store index and per-store cursors.
#include "varsmm/store/nvram_store.h"

namespace varsmm {

// Next live head record after the variable (name, guid) in one store; an empty name starts at
// the store's first record. EFI_NOT_FOUND when the name is not in the store, or nothing follows
// (*next null).
EFI_STATUS NextVariableInStore(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, const CHAR16* name,
                               const EFI_GUID& guid, bool runtime_only, UINT8** next);
// size: bytes of the name buffer in, bytes needed out.
EFI_STATUS NextVariable(NVRAM_CONTEXT& ctx, UINTN* size, CHAR16* name, EFI_GUID* guid,
                        bool runtime_only);

}  // namespace varsmm
