#pragma once
// Boot-time index from variable names to head records: buckets chosen by a hash of the whole
// name, nodes from one pool sized to the stores at start, and an authoritative miss when a
// bucket's list is complete.
#include "varsmm/store/store_access.h"

namespace varsmm {

// Takes the node pool; without it the cache stays off.
void NameCacheInit(NVRAM_CONTEXT& ctx);
void NameCacheDisable(NVRAM_CONTEXT& ctx);
void NameCacheRebuild(NVRAM_CONTEXT& ctx);
// EFI_SUCCESS with *first set; EFI_NOT_FOUND when the cache is sure the variable is absent;
// EFI_UNSUPPORTED when the stores must be scanned.
EFI_STATUS NameCacheLookup(NVRAM_CONTEXT& ctx, const CHAR16* name, const EFI_GUID& guid,
                           VARIABLE_REF* first, bool* present);
// The index of the earliest store of the list that holds the variable of the live head record
// `head` (in store `index`) in a store of the same kind, non-volatile or volatile;
// EFI_UNSUPPORTED when the cache cannot tell and the stores must be searched.
EFI_STATUS NameCacheEarliestStore(NVRAM_CONTEXT& ctx, UINT32 index, const UINT8* head,
                                  UINT32* earliest);
// After a head record was appended; prior is the first instance before the append (Store null
// when there was none).
void NameCacheOnHeadAppended(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, UINT8* head,
                             const VARIABLE_REF& prior);
// After the instance of name/guid in a non-volatile store was deleted.
void NameCacheOnDeleted(NVRAM_CONTEXT& ctx, const CHAR16* name, const EFI_GUID& guid);
// Index of a store in the list, or NVRAM_MAX_STORES.
UINT32 StoreIndexOf(const NVRAM_CONTEXT& ctx, const NVRAM_STORE* store);

}  // namespace varsmm
