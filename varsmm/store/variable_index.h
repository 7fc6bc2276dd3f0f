#pragma once
// An index of the live variables of one store by a hash of name and GUID, kept in a scratch
// slot while a copy fills the store: whether the store already has a variable is then
// answered from the few records of the same hash instead of a walk over the whole store.
#include "varsmm/store/nvram_store.h"

namespace varsmm {

struct VARIABLE_INDEX {
    const NVRAM_STORE* Store;
    UINT8* Slot;      // the scratch slot the entries live in
    UINT32* Entries;  // offset + 1 of a head record (0 = empty); null: every lookup walks the store
    UINT32 Mask;      // entries - 1, a power of two minus one
    UINT32 Used;
    BOOLEAN Tagged;  // offsets fit 24 bits: the top 8 bits of an entry hold bits of its hash
};

// Takes a scratch slot and indexes every live variable of store. Without a slot to spare, or
// for a store too large for 32-bit entries, the index stays empty and lookups walk the store.
void VariableIndexBuild(NVRAM_CONTEXT& ctx, const NVRAM_STORE& store, VARIABLE_INDEX* index);
void VariableIndexFree(NVRAM_CONTEXT& ctx, VARIABLE_INDEX* index);
// The live head record in the indexed store of the variable that `head` (a record of `from`)
// names, or null.
UINT8* VariableIndexFind(const VARIABLE_INDEX& index, const NVRAM_STORE& from, const UINT8* head);
// Adds a head record just appended to the indexed store.
void VariableIndexAdd(VARIABLE_INDEX& index, const UINT8* head);

}  // namespace varsmm
