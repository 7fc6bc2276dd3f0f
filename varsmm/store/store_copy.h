#pragma once
// Copying variables between stores, temporary stores and the free-space figures.
#include "varsmm/store/store_access.h"

namespace varsmm {

// Keeps a variable of the source when it returns true.
typedef bool (*COPY_FILTER)(NVRAM_CONTEXT& ctx, const NVRAM_STORE& source, const UINT8* head,
                            const VOID* list);

// Handed to a preserve function: reads from the source, copies from source to destination.
struct PRESERVE_CALLBACKS {
    NVRAM_CONTEXT* Context;
    NVRAM_STORE* Source;
    NVRAM_STORE* Destination;
    EFI_STATUS(*Read)
    (PRESERVE_CALLBACKS* This, const CHAR16* name, const EFI_GUID& guid, VOID* data, UINTN* size);
    EFI_STATUS (*Copy)(PRESERVE_CALLBACKS* This, const CHAR16* name, const EFI_GUID& guid);
};
typedef EFI_STATUS (*PRESERVE_FUNCTION)(PRESERVE_CALLBACKS* callbacks);

EFI_STATUS CopyVariable(NVRAM_CONTEXT& ctx, const CHAR16* name, const EFI_GUID& guid,
                        NVRAM_STORE& source, NVRAM_STORE& destination);
EFI_STATUS CopyStore(NVRAM_CONTEXT& ctx, NVRAM_STORE& source, NVRAM_STORE& destination,
                     COPY_FILTER filter, const VOID* list, PRESERVE_FUNCTION preserve);
// A headerless or header-sized temporary store in a scratch slot, memory form, opened.
EFI_STATUS CreateTempStore(NVRAM_CONTEXT& ctx, UINT64 size, UINT32 data_offset, UINT8 flags,
                           NVRAM_STORE* temp);
void FreeTempStore(NVRAM_CONTEXT& ctx, NVRAM_STORE& temp);
// Free bytes after compaction.
EFI_STATUS StoreFreeSpace(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, UINT64* free_space);
// The three QueryVariableInfo figures of a store.
EFI_STATUS StoreSpaceInfo(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, UINT64* maximum_storage,
                          UINT64* remaining_storage, UINT64* maximum_variable);
// True when two head records name the same variable (name in either storage form, GUID).
bool SameVariable(const NVRAM_STORE& sa, const UINT8* a, const NVRAM_STORE& sb, const UINT8* b);
// Live head record of the variable named by another store's record, or null.
UINT8* FindLike(const NVRAM_STORE& store, const NVRAM_STORE& from, const UINT8* head);

}  // namespace varsmm
