#pragma once
// Writing one variable into the stores: the rules that decide where a write may land (the kind
// of store it lives in, the runtime-only rules), the reload when flash changed under the
// driver, then delete / update / create, compacting when the store is full or its tail is
// dirty, and keeping the name cache and the defaults stores current. The services run their
// own steps (authentication, the defaults-container rule) between locating and applying.
#include "varsmm/store/store_access.h"
#include "varsmm/store/variable_write.h"

namespace varsmm {

// Where a write lands.
struct WRITE_TARGET {
    VARIABLE_REF First;   // first instance in list order (Store null: none)
    VARIABLE_REF Active;  // first instance outside the defaults stores (Store null: none)
    NVRAM_STORE* Store;   // the store the write goes to
};

// The variables "StdDefaults" and "MfgDefaults" of DEFAULTS_GUID.
bool IsDefaultsContainer(const CHAR16* name, const EFI_GUID& guid);

// Finds the target and applies the store-kind and runtime rules, again after a reload brought
// another image. runtimeOnly: the services' runtime-only mode, in which an existing variable
// may be changed only when its head record carries NVAR_RUNTIME.
EFI_STATUS StoreLocateWrite(NVRAM_CONTEXT& ctx, const VARIABLE_WRITE& write, BOOLEAN runtimeOnly,
                            WRITE_TARGET* target);
// Deletes, updates or creates the variable at a located target.
EFI_STATUS StoreApplyWrite(NVRAM_CONTEXT& ctx, const VARIABLE_WRITE& write,
                           const WRITE_TARGET& target);
// Both steps, for writers with nothing to do in between.
EFI_STATUS StoreWriteVariable(NVRAM_CONTEXT& ctx, const VARIABLE_WRITE& write,
                              BOOLEAN runtimeOnly = 0);

}  // namespace varsmm
