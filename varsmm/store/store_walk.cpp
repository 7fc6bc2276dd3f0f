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

// A program only clears bits, so a program cut short by a power loss leaves a field whose
// 1-bits include all the 1-bits of the value being programmed. The last step of an update
// programs the Next field of the chain's previous last record with the distance to the new
// record, which is complete by then, the last record of the store, and not yet linked on (its
// own Next still erased). A Next that does not lead to a valid record but has all the 1-bits
// of the distance to such a record (the store's last record, a valid update record of a
// variable of the same kind) may be that program cut short: it is read as not yet linked. The
// record stays valid even when the value lies outside the range the validity rule allows, and
// its chain ends at it, with the old value. Any other Next outside that range makes the record
// invalid, as every reader of the store takes it.
bool NextIsTornLink(const NVRAM_STORE& store, const UINT8* r) {
    UINT32 next = RecordNext(r);
    const UINT8* target = store.LinkTarget;
    if (next == NVAR_NEXT_NONE || target == nullptr || target <= r) return false;
    UINTN distance = static_cast<UINTN>(target - r);
    if (distance < RecordSize(r) || distance >= next || (distance & ~static_cast<UINTN>(next)) != 0)
        return false;  // a torn value is never below the value programmed
    const UINT8 kind = NVAR_VALID | NVAR_DATA_ONLY | NVAR_AUTH_WRITE;
    const UINT8 wanted =
        static_cast<UINT8>(NVAR_VALID | NVAR_DATA_ONLY | (RecordAttributes(r) & NVAR_AUTH_WRITE));
    return RecordValidApartFromNext(store, target) && RecordNext(target) == NVAR_NEXT_NONE &&
           (RecordAttributes(target) & kind) == wanted;
}

UINT8* LinkedRecord(const NVRAM_STORE& store, const UINT8* r) {
    if (RecordNext(r) == NVAR_NEXT_NONE || !NextInRange(store, r)) return nullptr;
    UINT8* candidate = const_cast<UINT8*>(r) + RecordNext(r);
    return RecordValid(store, candidate) ? candidate : nullptr;
}

NVAR_LINK LinkState(const NVRAM_STORE& store, const UINT8* r) {
    if (RecordNext(r) == NVAR_NEXT_NONE) return NVAR_LINK_NONE;
    if (LinkedRecord(store, r) != nullptr) return NVAR_LINK_FOLLOWED;
    return NextIsTornLink(store, r) ? NVAR_LINK_TORN : NVAR_LINK_DANGLING;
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

// A Next that is programmed but leads nowhere cannot be programmed again (a program only
// clears bits), and a record written later could start where it points, so the store is
// compacted before its next write (StoreTailClean).
static bool HasUnfollowedLink(const NVRAM_STORE& store, UINT8* from) {
    for (UINT8* r = from; r != nullptr; r = NextPhysicalRecord(store, r)) {
        if (RecordNext(r) != NVAR_NEXT_NONE && LinkedRecord(store, r) == nullptr) return true;
    }
    return false;
}

// Every byte a later write may program, from the write position to the end of the next GUID
// slot, must be erased; otherwise the store's tail is dirty.
static void MarkFreeSpace(NVRAM_STORE& store) {
    UINT8* wp = store.WritePosition;
    UINT8* end = NextGuidSlot(store);
    if (store.GuidCount < static_cast<INT16>(GUID_TABLE_MAX_SLOTS)) end += 16;
    if (end > store.Image + store.Size) end = store.Image + store.Size;  // a table cut short
    store.FreeSpaceDirty = end > wp && !AllErased(wp, static_cast<UINTN>(end - wp));
}

void OpenStore(NVRAM_STORE& store) {
    UINT8* first = FirstRecordAddress(store);
    store.GuidSlot0 = store.Size >= 16 ? store.Image + store.Size - 16 : nullptr;
    store.GuidCount = 0;
    store.Cursor = nullptr;
    store.FirstRecord = first;
    store.LastRecordSize = 0;
    store.TornLink = false;
    store.LinkTarget = nullptr;
    store.WritePosition = store.Image + store.Size;
    store.FreeSpaceDirty = 0;
    // The walk steps from record to record by their sizes whether they are valid or not, so the
    // last record it will reach is known before validity is judged.
    if (store.DataOffset <= store.Size) {
        for (UINT8* r = first; r != nullptr; r = StepOver(store, r, false)) {
            if (RecordValidApartFromNext(store, r)) store.LinkTarget = r;
        }
    }
    // A store whose first record is not valid is empty, whatever follows it; programmed bytes
    // there make its free space dirty, so that the next write compacts it.
    if (store.DataOffset > store.Size || !RecordValid(store, first)) {
        store.WritePosition = store.DataOffset > store.Size ? store.Image + store.Size : first;
        if (store.GuidSlot0 != nullptr) MarkFreeSpace(store);
        return;
    }
    UINT8* head = LiveHeadFrom(store, first);
    if (head != nullptr) store.FirstRecord = head;
    INTN highest = -1;
    UINT8* last = first;
    for (UINT8* r = first; r != nullptr; r = NextPhysicalRecord(store, r)) {
        last = r;
        UINT8 a = RecordAttributes(r);
        if ((a & (NVAR_GUID | NVAR_DATA_ONLY)) == 0 && r[NVAR_HEADER_SIZE] > highest) {
            highest = r[NVAR_HEADER_SIZE];
        }
    }
    store.GuidCount = static_cast<INT16>(highest + 1);
    store.LastRecordSize = RecordSize(last);
    store.WritePosition = last + RecordSize(last);
    // A record whose write stopped after its size was programmed is stepped over once, so that
    // the next record starts after it. Nothing else moves the write position: bytes past it
    // that are not erased make the free space dirty instead (see MarkFreeSpace).
    UINT8* wp = store.WritePosition;
    UINT8* limit = NextGuidSlot(store);
    if (limit >= wp && static_cast<UINTN>(limit - wp) >= NVAR_OFFSET_SIZE + 2) {
        UINT16 size = RecordSize(wp);
        if (size >= NVAR_MIN_SIZE && size <= NVAR_MAX_SIZE &&
            size <= static_cast<UINTN>(limit - wp)) {
            store.WritePosition = wp + size;
            store.LastRecordSize = 0;
        }
    }
    MarkFreeSpace(store);
    store.TornLink = HasUnfollowedLink(store, first);
}

}  // namespace varsmm
