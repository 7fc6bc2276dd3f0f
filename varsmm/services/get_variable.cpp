/*
 * Answers variable reads, name enumeration and space queries from the store context. A read passes
 * through the get hooks first and reaches the store only when they decline it. Hooks that need
 * stored data call ReadStoredVariable, which bypasses the chain and so cannot re-enter it.
 */
#include "varsmm/services/hooks.h"
#include "varsmm/services/variable_services.h"
#include "varsmm/store/enumerate.h"
#include "varsmm/store/nvar_record.h"
#include "varsmm/store/store_access.h"
#include "varsmm/store/store_copy.h"

namespace varsmm {

EFI_STATUS ReadStoredVariable(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid,
                              UINT32* attributes, UINTN* size, VOID* data) {
    VARIABLE_REF first{};
    if (FindVariable(d.Store, name, guid, &first, nullptr) != EFI_SUCCESS ||
        first.Store == nullptr) {
        return EFI_NOT_FOUND;
    }
    // In runtime-only mode a variable without the runtime attribute is reported as absent, with no
    // hint that it exists.
    if (RuntimeOnlyMode(d) && (RecordAttributes(first.Head) & NVAR_RUNTIME) == 0) {
        return EFI_NOT_FOUND;
    }
    return ReadVariable(first, data, size, attributes);
}

EFI_STATUS GetVariableService(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID* guid,
                              UINT32* attributes, UINTN* size, VOID* data) {
    // Null data is accepted with a size of 0, so hooks can be handed a null buffer.
    if (name == nullptr || guid == nullptr || size == nullptr || (data == nullptr && *size != 0)) {
        return EFI_INVALID_PARAMETER;
    }
    EFI_STATUS s = RunGetHooks(d, name, *guid, attributes, size, data);
    if (s != EFI_UNSUPPORTED) return s;
    return ReadStoredVariable(d, name, *guid, attributes, size, data);
}

EFI_STATUS GetNextVariableNameService(VARSMM_DRIVER& d, UINTN* size, CHAR16* name, EFI_GUID* guid) {
    if (size == nullptr || name == nullptr || guid == nullptr) return EFI_INVALID_PARAMETER;
    // The name must be terminated within the buffer the caller describes.
    UINTN units = *size / sizeof(CHAR16);
    UINTN length = 0;
    while (length < units && name[length] != 0) ++length;
    // Reaching the end means no terminator was found. A size of 1 gives 0 units and is refused
    // here before any character is read.
    if (length == units) return EFI_INVALID_PARAMETER;
    return NextVariable(d.Store, size, name, guid, RuntimeOnlyMode(d));
}

EFI_STATUS QueryVariableInfoService(VARSMM_DRIVER& d, UINT32 attributes, UINT64* maximum_storage,
                                    UINT64* remaining_storage, UINT64* maximum_variable) {
    // Runtime access needs boot-service access too: 0x04 is refused and 0x06 passes. Values above
    // 0x7F have bits outside the seven low ones.
    if (attributes == 0 || attributes > 0x7F ||
        ((attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0 &&
         (attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) ||
        maximum_storage == nullptr || remaining_storage == nullptr || maximum_variable == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // The non-volatile bit alone picks the store, so the figures describe one store and not the
    // sum of both.
    NVRAM_STORE* store =
        (attributes & EFI_VARIABLE_NON_VOLATILE) != 0 ? d.Store.NvStore : d.Store.VolatileStore;
    if (store == nullptr) return EFI_NOT_FOUND;
    return StoreSpaceInfo(d.Store, *store, maximum_storage, remaining_storage, maximum_variable);
}

}  // namespace varsmm
