#pragma once
// Opening a store image and walking its records: the physical walk over valid records, the
// walk over live head records, and following an update chain to its last record.
#include "varsmm/store/nvram_store.h"

namespace varsmm {

// Sets GuidSlot0, WritePosition, FirstRecord, GuidCount, LastRecordSize, TornLink and clears
// Cursor.
void OpenStore(NVRAM_STORE& store);
// Next valid record after the valid record r in address order, or null.
UINT8* NextPhysicalRecord(const NVRAM_STORE& store, const UINT8* r);
// First valid record at or after r (r itself when valid), or null.
UINT8* ValidRecordFrom(const NVRAM_STORE& store, const UINT8* r);
// First live head record at or after r, or null.
UINT8* LiveHeadFrom(const NVRAM_STORE& store, const UINT8* r);
// Next live head record after the valid record r, or null.
UINT8* NextLiveHead(const NVRAM_STORE& store, const UINT8* r);
// The record r's Next leads to, when it is in range and leads to a valid record; else null
// (the chain ends at r).
UINT8* LinkedRecord(const NVRAM_STORE& store, const UINT8* r);
// True when r's Next may be the link to a later record left partly programmed (the rule is
// stated where it is defined).
bool NextIsTornLink(const NVRAM_STORE& store, const UINT8* r);
enum NVAR_LINK {
    NVAR_LINK_NONE,      // Next erased
    NVAR_LINK_FOLLOWED,  // leads to a valid record
    NVAR_LINK_TORN,      // a link cut short (NextIsTornLink)
    NVAR_LINK_DANGLING,  // programmed, leads to no valid record, and no tear explains it
};
NVAR_LINK LinkState(const NVRAM_STORE& store, const UINT8* r);
// Last record of the chain that starts at head (through valid records).
UINT8* ChainLast(const NVRAM_STORE& store, UINT8* head);
// Records in the chain from head to its last record.
UINTN ChainLength(const NVRAM_STORE& store, UINT8* head);
// Start of the record area.
inline UINT8* FirstRecordAddress(const NVRAM_STORE& store) {
    return store.Image + store.DataOffset;
}

}  // namespace varsmm
