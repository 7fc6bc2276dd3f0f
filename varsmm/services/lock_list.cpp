/*
 * Keeps an append-only list of variables in one fixed pool and answers whether a name is on it.
 * LockListInit must run before any registration, since the free pointer and count are read from
 * the pool header. Registration closes at ready-to-lock, which is also when the check can start to
 * refuse writes.
 */
#include "varsmm/services/lock_list.h"

#include "varsmm/services/name_rules.h"
#include "varsmm/store/byte_io.h"

namespace varsmm {

namespace {

constexpr UINTN kCapacity = LOCK_LIST_POOL_SIZE - LOCK_LIST_HEADER_SIZE;
constexpr UINTN kEntryHeader = 24;

UINT8* EntriesStart(UINT8* pool) { return pool + LOCK_LIST_HEADER_SIZE; }

}  // namespace

void LockListInit(UINT8* pool) {
    // The header stores an absolute address, so the pool cannot be moved after this.
    Write64(pool, static_cast<UINT64>(reinterpret_cast<UINTN>(EntriesStart(pool))));
    Write64(pool + 8, kCapacity);
    Write64(pool + 16, 0);
}

EFI_STATUS LockListRegister(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID* guid) {
    if (name == nullptr || name[0] == 0 || guid == nullptr) return EFI_INVALID_PARAMETER;
    if (d.ReadyToLockSeen) return EFI_ACCESS_DENIED;
    if (d.LockList == nullptr) return EFI_OUT_OF_RESOURCES;
    UINTN name_bytes = (StrLen16(name) + 1) * sizeof(CHAR16);
    // Adding 7 and masking rounds up to 8 bytes. "Setup" takes 12 bytes with its terminator, so 24
    // + 12 = 36 becomes 40.
    UINTN entry = (kEntryHeader + name_bytes + 7) & ~static_cast<UINTN>(7);
    UINT8* pool = d.LockList;
    UINTN used = static_cast<UINTN>(Read64(pool)) - reinterpret_cast<UINTN>(EntriesStart(pool));
    // Testing used first keeps the subtraction from wrapping, even if the stored pointer lies
    // below the first entry.
    if (used > kCapacity || entry > kCapacity - used) return EFI_OUT_OF_RESOURCES;
    UINT8* e = EntriesStart(pool) + used;
    Write64(e, entry);
    GuidToBytes(*guid, e + 8);
    for (UINTN i = 0; i * sizeof(CHAR16) < name_bytes; ++i) Write16(e + 24 + 2 * i, name[i]);
    // Pointer and count change only once the entry is complete, so a refused registration leaves
    // the list as it was. Duplicates are not looked for and take a new entry.
    Write64(pool, static_cast<UINT64>(reinterpret_cast<UINTN>(e + entry)));
    Write64(pool + 16, Read64(pool + 16) + 1);
    return EFI_SUCCESS;
}

bool LockListContains(const VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid) {
    if (d.LockList == nullptr) return false;
    const UINT8* e = d.LockList + LOCK_LIST_HEADER_SIZE;
    const UINT8* end = d.LockList + LOCK_LIST_POOL_SIZE;
    for (UINT64 n = Read64(d.LockList + 16); n > 0; --n) {
        UINT64 size = Read64(e);
        // A size outside these bounds ends the walk; without the lower one, a zero size would keep
        // reading the same entry.
        if (size < kEntryHeader || size > static_cast<UINT64>(end - e)) return false;
        if (GuidMatchesBytes(guid, e + 8)) {
            UINTN i = 0;
            const UINT8* text = e + 24;
            // The units include padding, 8 for the 40-byte entry of "Setup", but a match ends at
            // the terminator.
            UINTN units = (static_cast<UINTN>(size) - kEntryHeader) / 2;
            for (; i < units; ++i) {
                CHAR16 c = Read16(text + 2 * i);
                if (c != name[i]) break;
                if (c == 0) return true;
            }
        }
        e += size;
    }
    return false;
}

EFI_STATUS LockListCheck(const VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid) {
    if (d.ReadyToLockSeen && d.LockListChecked && LockListContains(d, name, guid)) {
        return EFI_WRITE_PROTECTED;
    }
    return EFI_SUCCESS;
}

}  // namespace varsmm
