#include "varsmm/store/store_walk.h"

#include "varsmm/store/guid_table.h"
#include "varsmm/store/nvar_record.h"

namespace varsmm {

// Steps from r (valid or not) to the next candidate; null when the walk ends.
static UINT8* StepOver(const NVRAM_STORE& store, const UINT8* r, bool r_valid) {
    const UINT8* end = store.WritePosition;
    if (static_cast<UINTN>(end - r) < NVAR_OFFSET_SIZE + 2) return nullptr;
    UINT16 size = RecordSize(r);
    if (!r_valid && (size < NVAR_MIN_SIZE || size > NVAR_MAX_SIZE)) return nullptr;
    if (size >= static_cast<UINTN>(end - r)) return nullptr;
    return const_cast<UINT8*>(r) + size;
}

UINT8* ValidRecordFrom(const NVRAM_STORE& store, const UINT8* r) {
    while (r != nullptr) {
        if (RecordValid(store, r)) return const_cast<UINT8*>(r);
        r = StepOver(store, r, false);
    }
    return nullptr;
}

UINT8* NextPhysicalRecord(const NVRAM_STORE& store, const UINT8* r) {
    const UINT8* candidate = StepOver(store, r, true);
    return candidate == nullptr ? nullptr : ValidRecordFrom(store, candidate);
}

UINT8* LiveHeadFrom(const NVRAM_STORE& store, const UINT8* r) {
    UINT8* p = ValidRecordFrom(store, r);
    while (p != nullptr && !IsLiveHead(p)) p = NextPhysicalRecord(store, p);
    return p;
}

UINT8* NextLiveHead(const NVRAM_STORE& store, const UINT8* r) {
    UINT8* p = NextPhysicalRecord(store, r);
    while (p != nullptr && !IsLiveHead(p)) p = NextPhysicalRecord(store, p);
    return p;
}

UINT8* LinkedRecord(const NVRAM_STORE& store, const UINT8* r) {
    UINT32 next = RecordNext(r);
    if (next == NVAR_NEXT_NONE || next < RecordSize(r)) return nullptr;
    if (store.WritePosition < r || next > static_cast<UINTN>(store.WritePosition - r))
        return nullptr;
    UINT8* candidate = const_cast<UINT8*>(r) + next;
    return RecordValid(store, candidate) ? candidate : nullptr;
}

UINT8* ChainLast(const NVRAM_STORE& store, UINT8* head) {
    UINT8* r = head;
    for (UINT8* next = LinkedRecord(store, r); next != nullptr; next = LinkedRecord(store, r))
        r = next;
    return r;
}

UINTN ChainLength(const NVRAM_STORE& store, UINT8* head) {
    UINTN n = 1;
    for (UINT8* r = LinkedRecord(store, head); r != nullptr; r = LinkedRecord(store, r)) ++n;
    return n;
}

// A Next that is programmed but leads nowhere was cut short. Such a field cannot be
// programmed again (it only clears bits), and a record written later could happen to start
// where it points, so the store is compacted before its next write (StoreTailClean).
static bool HasTornLink(const NVRAM_STORE& store, UINT8* from) {
    for (UINT8* r = from; r != nullptr; r = NextPhysicalRecord(store, r)) {
        if (RecordNext(r) != NVAR_NEXT_NONE && LinkedRecord(store, r) == nullptr) return true;
    }
    return false;
}

void OpenStore(NVRAM_STORE& store) {
    UINT8* first = FirstRecordAddress(store);
    store.GuidSlot0 = store.Size >= 16 ? store.Image + store.Size - 16 : nullptr;
    store.GuidCount = 0;
    store.Cursor = nullptr;
    store.FirstRecord = first;
    store.LastRecordSize = 0;
    store.TornLink = false;
    store.WritePosition = store.Image + store.Size;
    // An interrupted record at the start is stepped over like any other, so that the records
    // written after it are not taken for an empty store.
    UINT8* valid = store.DataOffset > store.Size ? nullptr : ValidRecordFrom(store, first);
    if (valid == nullptr) {
        store.WritePosition = store.DataOffset > store.Size ? store.Image + store.Size : first;
        return;
    }
    UINT8* head = LiveHeadFrom(store, valid);
    if (head != nullptr) store.FirstRecord = head;
    INTN highest = -1;
    UINT8* last = valid;
    for (UINT8* r = valid; r != nullptr; r = NextPhysicalRecord(store, r)) {
        last = r;
        UINT8 a = RecordAttributes(r);
        if ((a & (NVAR_GUID | NVAR_DATA_ONLY)) == 0 && r[NVAR_HEADER_SIZE] > highest) {
            highest = r[NVAR_HEADER_SIZE];
        }
    }
    store.GuidCount = static_cast<INT16>(highest + 1);
    store.LastRecordSize = RecordSize(last);
    store.WritePosition = last + RecordSize(last);
    // Step over records whose write stopped after their size was programmed, so that the
    // next record starts on erased bytes.
    for (;;) {
        UINT8* wp = store.WritePosition;
        UINT8* limit = NextGuidSlot(store);
        if (limit < wp || static_cast<UINTN>(limit - wp) < NVAR_OFFSET_SIZE + 2) break;
        UINT16 size = RecordSize(wp);
        if (size == 0xFFFF || size == 0 || size > static_cast<UINTN>(limit - wp)) break;
        store.WritePosition = wp + size;
        store.LastRecordSize = 0;
    }
    store.TornLink = HasTornLink(store, valid);
}

}  // namespace varsmm
