/*
 * Enumerates variables across the store list, one name per call. NextVariable resumes in the store
 * it saved in ctx.EnumIndex, NextVariableInStore finds the record after the caller's name, and
 * Shadowed drops names that an earlier store already supplies. The saved index and the store
 * cursors are mere shortcuts: both are checked against the caller's name, and a mismatch leads to
 * a search.
 */
#include "varsmm/store/enumerate.h"

#include "varsmm/store/name_cache.h"
#include "varsmm/store/store_access.h"
#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_walk.h"

namespace varsmm {

// Asks the name cache first and compares the stores directly only when it has no answer. For a
// variable in stores 0 and 2 the cache gives 0, so the copy in store 2 is hidden.
static bool Shadowed(NVRAM_CONTEXT& ctx, UINT32 index, const UINT8* candidate) {
    NVRAM_STORE& store = *ctx.List[index];
    if ((store.Flags & STORE_HIDE_SHADOWED) == 0 || index == 0) return false;
    UINT32 earliest = 0;
    if (!EFI_ERROR(NameCacheEarliestStore(ctx, index, candidate, &earliest))) {
        return earliest < index;
    }
    for (UINT32 i = 0; i < index; ++i) {
        NVRAM_STORE& earlier = *ctx.List[i];
        // A volatile and a non-volatile variable do not shadow each other.
        if (((earlier.Flags ^ store.Flags) & STORE_NONVOLATILE) != 0) continue;
        if (FindLike(earlier, store, candidate) != nullptr) return true;
    }
    return false;
}

static bool Admitted(bool runtime_only, const UINT8* r) {
    return !runtime_only || (RecordAttributes(r) & NVAR_RUNTIME) != 0;
}

EFI_STATUS NextVariableInStore(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, const CHAR16* name,
                               const EFI_GUID& guid, bool runtime_only, UINT8** next) {
    (void)ctx;
    *next = nullptr;
    // An empty store answers an empty name with success and no record, which lets NextVariable
    // move on to the next store.
    if (store.Image == nullptr || store.Size == 0)
        return name[0] == 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
    UINT8* r;
    if (name[0] == 0) {
        r = LiveHeadFrom(store, store.FirstRecord);
    } else {
        UINT8* current = nullptr;
        // The cursor may be out of date, so it is used only if it is still a live record of this
        // name. RecordValid goes first because the other tests read the record.
        if (store.Cursor != nullptr && RecordValid(store, store.Cursor) &&
            IsLiveHead(store.Cursor) && RecordMatches(store, store.Cursor, name, guid)) {
            current = store.Cursor;
        } else {
            current = FindInStore(store, name, guid);
        }
        // With runtime_only set, a name without the runtime attribute is treated as absent.
        if (current == nullptr || !Admitted(runtime_only, current)) return EFI_NOT_FOUND;
        r = NextLiveHead(store, current);
    }
    while (r != nullptr && !Admitted(runtime_only, r)) r = NextLiveHead(store, r);
    *next = r;
    return EFI_SUCCESS;
}

EFI_STATUS NextVariable(NVRAM_CONTEXT& ctx, UINTN* size, CHAR16* name, EFI_GUID* guid,
                        bool runtime_only) {
    if (name[0] == 0) ctx.EnumIndex = 0;
    bool from_start = name[0] == 0;
    bool restarted = false;
    const CHAR16 empty[1] = {0};
    UINT32 n = ctx.EnumIndex < ctx.StoreCount ? ctx.EnumIndex : 0;
    while (n < ctx.StoreCount) {
        NVRAM_STORE& store = *ctx.List[n];
        UINT8* candidate = nullptr;
        EFI_STATUS status = NextVariableInStore(ctx, store, from_start ? empty : name, *guid,
                                                runtime_only, &candidate);
        if (status == EFI_NOT_FOUND) {
            // A name missing from the saved store is searched once from store 0. With EnumIndex 2
            // the order is 2, 0, 1, 2, 3; restarted prevents an endless loop.
            if (n == ctx.EnumIndex && n != 0 && !restarted) {
                restarted = true;
                n = 0;
            } else {
                ++n;
            }
            continue;
        }
        EFI_GUID g;
        while (candidate != nullptr &&
               (StoredNameBytes(candidate) == 0 || !RecordGuid(store, candidate, &g) ||
                Shadowed(ctx, n, candidate))) {
            candidate = NextLiveHead(store, candidate);
            // NextLiveHead ignores attributes, so the runtime filter is applied again after each
            // step.
            while (candidate != nullptr && !Admitted(runtime_only, candidate)) {
                candidate = NextLiveHead(store, candidate);
            }
        }
        if (candidate == nullptr) {
            // The caller's name was found and nothing follows it here, so the next store is read
            // from its first record.
            from_start = true;
            ++n;
            continue;
        }
        UINTN needed = (RecordNameLength(candidate) + 1) * sizeof(CHAR16);
        // Cursor and index are not yet updated, so the call can be repeated with a larger buffer.
        // A four-letter name needs 10 bytes with its terminator.
        if (*size < needed) {
            *size = needed;
            return EFI_BUFFER_TOO_SMALL;
        }
        RecordNameCopy(candidate, name);
        *guid = g;
        *size = needed;
        store.Cursor = candidate;
        ctx.EnumIndex = n;
        return EFI_SUCCESS;
    }
    ctx.EnumIndex = 0;
    return EFI_NOT_FOUND;
}

}  // namespace varsmm
