#pragma once
// Writing one variable into the stores the way the variable services do after their
// parameter, lock and authentication checks: choose the target store, reload it when flash
// changed, delete / update / create, compact when the store is full or its tail is dirty, and
// keep the name cache and the defaults stores current.
#include "varsmm/store/nvar_record.h"
#include "varsmm/store/nvram_store.h"

namespace varsmm {

// attributes without BOOTSERVICE_ACCESS, or size 0 without APPEND_WRITE, delete.
// runtimeOnly: the services' runtime-only mode, in which an existing variable may be changed
// only when its head record carries NVAR_RUNTIME; checked again after a reload, which can
// bring another instance of the variable.
EFI_STATUS StoreWriteVariable(NVRAM_CONTEXT& ctx, const CHAR16* name, const EFI_GUID& guid,
                              UINT32 attributes, const VOID* data, UINTN size,
                              const NVAR_AUTH_INFO* auth, BOOLEAN runtimeOnly = 0);

}  // namespace varsmm
