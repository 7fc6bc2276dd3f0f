#pragma once
// Finding, reading, appending, updating and deleting variables in the stores of the list.
#include "varsmm/store/nvar_record.h"
#include "varsmm/store/nvram_store.h"
#include "varsmm/store/variable_write.h"

namespace varsmm {

// One instance of a variable: its store, head record and the last record of its chain.
struct VARIABLE_REF {
    NVRAM_STORE* Store;
    UINT8* Head;
    UINT8* Last;
};

// Head record of a live variable in one store, or null.
UINT8* FindInStore(const NVRAM_STORE& store, const CHAR16* name, const EFI_GUID& guid);

// First instance in list order; with active != null also the first instance outside the
// defaults stores (Store null when there is none).
EFI_STATUS FindVariable(NVRAM_CONTEXT& ctx, const CHAR16* name, const EFI_GUID& guid,
                        VARIABLE_REF* first, VARIABLE_REF* active);
// Store scan only (no cache).
EFI_STATUS FindVariableByScan(NVRAM_CONTEXT& ctx, const CHAR16* name, const EFI_GUID& guid,
                              VARIABLE_REF* first, VARIABLE_REF* active);

EFI_STATUS ReadVariable(const VARIABLE_REF& var, VOID* data, UINTN* size, UINT32* attributes);

// Writes a head record for the write at the write position; origin names a record being
// copied and the old data of an append.
EFI_STATUS AppendVariable(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, const VARIABLE_WRITE& write,
                          const HEAD_RECORD_ORIGIN& origin = {});
// Whether an update with these attributes may replace the variable of `head` in `store`: the
// runtime, store-kind, hardware-error and authenticated flags must agree.
bool UpdateAttributesAgree(const NVRAM_STORE& store, const UINT8* head, UINT32 attributes);
// Writes a data-only record for an existing variable and links it into the chain.
EFI_STATUS AppendUpdate(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, UINT8* head, UINT8* last,
                        const VARIABLE_WRITE& write);
EFI_STATUS DeleteVariable(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, UINT8* head);

// The tail check: last record valid, erased bytes at the write position, next GUID slot erased,
// and no Next field left partly programmed.
bool StoreTailClean(const NVRAM_STORE& store);

// Bytes a head record for this variable takes.
UINTN HeadRecordSize(const CHAR16* name, bool inline_guid, UINTN data_bytes, bool authenticated);

}  // namespace varsmm
