#include "varsmm/store/store_access.h"

#include "varsmm/store/guid_table.h"
#include "varsmm/store/name_cache.h"
#include "varsmm/store/store_walk.h"

namespace varsmm {

UINT8* FindInStore(const NVRAM_STORE& store, const CHAR16* name, const EFI_GUID& guid) {
    if (store.Image == nullptr || store.Size == 0) return nullptr;
    // The walk starts at FirstRecord, so a live head in front of that address would not be found.
    for (UINT8* r = LiveHeadFrom(store, store.FirstRecord); r != nullptr;
         r = NextLiveHead(store, r)) {
        if (RecordMatches(store, r, name, guid)) return r;
    }
    return nullptr;
}

// If a defaults store at index 0 and a normal store at index 1 both hold the variable, first
// refers to index 0 and active to index 1. Without active the search ends at the first hit.
EFI_STATUS FindVariableByScan(NVRAM_CONTEXT& ctx, const CHAR16* name, const EFI_GUID& guid,
                              VARIABLE_REF* first, VARIABLE_REF* active) {
    bool found = false;
    if (active != nullptr) *active = VARIABLE_REF{};
    for (UINT32 i = 0; i < ctx.StoreCount; ++i) {
        NVRAM_STORE* store = ctx.List[i];
        if ((store->Flags & STORE_DEFAULTS) && found) continue;
        UINT8* head = FindInStore(*store, name, guid);
        if (head == nullptr) continue;
        VARIABLE_REF ref{store, head, ChainLast(*store, head)};
        if (!found) {
            *first = ref;
            found = true;
        }
        if (active == nullptr) break;
        if (store->Flags & STORE_DEFAULTS) continue;
        *active = ref;
        break;
    }
    return found ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS FindVariable(NVRAM_CONTEXT& ctx, const CHAR16* name, const EFI_GUID& guid,
                        VARIABLE_REF* first, VARIABLE_REF* active) {
    if (active != nullptr) *active = VARIABLE_REF{};
    if (name == nullptr || name[0] == 0) return EFI_NOT_FOUND;
    if (!ctx.Cache.Active) return FindVariableByScan(ctx, name, guid, first, active);
    bool present = false;
    EFI_STATUS status = NameCacheLookup(ctx, name, guid, first, &present);
    // A miss in the active cache is final and is not checked against the stores, so the cache has
    // to know every variable in them. Other errors fall back to the scan.
    if (status == EFI_NOT_FOUND) return EFI_NOT_FOUND;
    if (EFI_ERROR(status)) return FindVariableByScan(ctx, name, guid, first, active);
    if (active != nullptr) {
        *active = VARIABLE_REF{};
        if ((first->Store->Flags & STORE_DEFAULTS) == 0) {
            *active = *first;
        } else {
            // The cached instance is the earliest in list order, so the stores before it need no
            // search. If its store is not in the list, the loop below does not run and active
            // keeps a null Store.
            UINT32 at = 0;
            while (at < ctx.StoreCount && ctx.List[at] != first->Store) ++at;
            for (UINT32 i = at + 1; i < ctx.StoreCount; ++i) {
                NVRAM_STORE* store = ctx.List[i];
                if (store->Flags & STORE_DEFAULTS) continue;
                UINT8* head = FindInStore(*store, name, guid);
                if (head != nullptr) {
                    *active = VARIABLE_REF{store, head, ChainLast(*store, head)};
                    break;
                }
            }
        }
    }
    return EFI_SUCCESS;
}

EFI_STATUS ReadVariable(const VARIABLE_REF& var, VOID* data, UINTN* size, UINT32* attributes) {
    const UINT8* bytes = nullptr;
    UINTN length = 0;
    if (!RecordData(var.Last, &bytes, &length)) return EFI_ABORTED;
    if (attributes != nullptr) *attributes = VariableAttributes(*var.Store, var.Head);
    // The real size goes back to the caller even when the buffer is too small, so the room given
    // must be saved before it is overwritten. Empty data succeeds even with a null buffer.
    UINTN room = *size;
    *size = length;
    if (room < length || (length != 0 && data == nullptr)) return EFI_BUFFER_TOO_SMALL;
    if (length != 0) CopyMem(data, bytes, length);
    return EFI_SUCCESS;
}

UINTN HeadRecordSize(const CHAR16* name, bool inline_guid, UINTN data_bytes, bool authenticated) {
    return NVAR_HEADER_SIZE + (inline_guid ? 16 : 1) + NameStorageBytes(name) + data_bytes +
           (authenticated ? NVAR_EXT_HEAD_SIZE : 0);
}

namespace {

// Sequences program operations inside one begin-write / end-write bracket; the first failure
// stops the sequence.
class RecordWriter {
  public:
    explicit RecordWriter(NVRAM_STORE& store) : store_(store) {
        ok_ = store_.Ops->BeginWrite(store_.Ops, store_.Image, static_cast<UINTN>(store_.Size));
    }
    // Runs when the append function returns, even after a failed BeginWrite, so the bracket is
    // still open while the store fields are updated.
    ~RecordWriter() {
        store_.Ops->EndWrite(store_.Ops, store_.Image, static_cast<UINTN>(store_.Size));
    }
    void Put(UINT8* at, const void* bytes, UINTN length) {
        if (ok_ && length != 0) ok_ = store_.Ops->Write(store_.Ops, at, length, bytes);
    }
    bool ok() const { return ok_; }

  private:
    NVRAM_STORE& store_;
    bool ok_;
};

// The signature field of a new header is still erased (0xFFFFFFFF) and is programmed once, as
// "NVAR", when the record is complete: programming erased bytes changes nothing on the chip.
void PutHeaderWithoutSignature(RecordWriter& w, UINT8* r, const UINT8* header) {
    w.Put(r + NVAR_OFFSET_SIZE, header + NVAR_OFFSET_SIZE, NVAR_HEADER_SIZE - NVAR_OFFSET_SIZE);
}

// Records grow up and the GUID table grows down towards them. A record of 100 bytes with a new
// GUID needs 100 + 16 + 10 = 126 free bytes; afterwards the limit has moved down by 16 and a
// margin of 10 bytes is left.
bool FitsSpaceRule(const NVRAM_STORE& store, UINTN record, bool new_slot) {
    UINT8* limit = NextGuidSlot(store);
    UINTN need = record + (new_slot ? 16 : 0) + 10;
    if (limit < store.WritePosition) return false;
    return static_cast<UINTN>(limit - store.WritePosition) >= need;
}

// The descriptor after a failed write, from what reached the medium.
void RecoverAfterFailedAppend(NVRAM_STORE& store, UINT16 record_size, UINT8* chain_head) {
    UINT8* wp = store.WritePosition;
    UINT8* limit = NextGuidSlot(store);
    if (limit < wp || static_cast<UINTN>(limit - wp) < NVAR_HEADER_SIZE) return;
    if (AllErased(wp, NVAR_HEADER_SIZE)) return;  // nothing reached the record area
    // Every reader takes a store whose first record is not valid for empty, so an incomplete
    // first record is never stepped over: the write position stays on it, the tail is dirty,
    // and the next write compacts the store instead of appending behind it.
    if (wp == FirstRecordAddress(store) && Read32(wp) != NVAR_SIGNATURE) return;
    if (RecordSize(wp) == record_size) {
        bool signed_record = Read32(wp) == NVAR_SIGNATURE;
        bool last_of_chain =
            !IsDataOnly(wp) || (chain_head != nullptr && ChainLast(store, chain_head) == wp);
        store.WritePosition = wp + record_size;
        store.LastRecordSize = 0;
        if (signed_record && !last_of_chain) {
            // Complete but not linked: the link may have been left partly programmed, and is
            // read as a link cut short to this record until the store is compacted, which the
            // next write does first.
            store.LastRecordSize = record_size;
            store.LinkTarget = wp;
            store.TornLink = true;
        }
        return;
    }
    // Unknown bytes: move past them so the next record starts on erased bytes.
    while (wp < limit && *wp != 0xFF) ++wp;
    store.WritePosition = wp;
}

}  // namespace

EFI_STATUS AppendVariable(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, const VARIABLE_WRITE& write,
                          const HEAD_RECORD_ORIGIN& origin) {
    (void)ctx;
    const CHAR16* name = write.Name;
    const EFI_GUID& guid = write.Guid;
    UINT32 attributes = write.Attributes;
    const VOID* data = write.Data;
    UINTN size = write.Size;
    const NVAR_AUTH_INFO* auth = write.Auth;
    const UINT8* source = origin.Source;
    const VOID* old_data = origin.OldData;
    UINTN old_size = origin.OldData != nullptr ? origin.OldSize : 0;
    if (store.Ops == nullptr) return EFI_UNSUPPORTED;
    if (name == nullptr || name[0] == 0) return EFI_INVALID_PARAMETER;
    bool authenticated = auth != nullptr;
    INTN index = GuidTableFind(store, guid);
    // A copied record keeps its inline GUID. Otherwise the GUID goes inline only when the table
    // lacks it and has no slot left; one already in the table is used by index even when the table
    // is full.
    bool inline_guid = (source != nullptr && (RecordAttributes(source) & NVAR_GUID)) ||
                       (index < 0 && store.GuidCount >= static_cast<INT16>(GUID_TABLE_MAX_SLOTS));
    bool new_slot = !inline_guid && index < 0;
    UINTN name_bytes = NameStorageBytes(name);
    UINTN fixed = HeadRecordSize(name, inline_guid, 0, authenticated);
    // The parts are limited one by one first, so that a huge size cannot wrap the sum and pass the
    // last test.
    if (size > NVAR_MAX_SIZE || old_size > NVAR_MAX_SIZE || name_bytes > NVAR_MAX_SIZE ||
        fixed + size + old_size > NVAR_MAX_SIZE) {
        return EFI_OUT_OF_RESOURCES;
    }
    UINT16 record = static_cast<UINT16>(fixed + size + old_size);
    if (!FitsSpaceRule(store, record, new_slot)) return EFI_OUT_OF_RESOURCES;

    UINT8* r = store.WritePosition;
    UINT8 a = NVAR_VALID;
    if (attributes & EFI_VARIABLE_RUNTIME_ACCESS) a |= NVAR_RUNTIME;
    if (attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) a |= NVAR_HW_ERROR_RECORD;
    bool ascii = NameFitsAscii(name);
    if (ascii) a |= NVAR_ASCII_NAME;
    if (inline_guid) a |= NVAR_GUID;
    if (authenticated) a |= NVAR_AUTH_WRITE | NVAR_EXT_HEADER;

    UINT8 header[NVAR_HEADER_SIZE];
    Write32(header, 0xFFFFFFFF);
    Write16(header + NVAR_OFFSET_SIZE, record);
    Write24(header + NVAR_OFFSET_NEXT, NVAR_NEXT_NONE);
    header[NVAR_OFFSET_ATTRIBUTES] = a;
    UINT8 guid_bytes[16];
    GuidToBytes(guid, guid_bytes);

    RecordWriter w(store);
    if (new_slot) {
        w.Put(NextGuidSlot(store), guid_bytes, 16);
        // Counted as soon as the slot is programmed, even if the record fails later, so the next
        // new GUID does not go into a used slot. With three GUIDs present the new one gets index 3
        // and the count becomes 4.
        if (w.ok()) index = store.GuidCount++;
    }
    PutHeaderWithoutSignature(w, r, header);
    UINT8* at = r + NVAR_HEADER_SIZE;
    if (inline_guid) {
        w.Put(at, guid_bytes, 16);
        at += 16;
    } else {
        // After a failed slot write index is still negative, but Put then writes nothing, so the
        // value does not reach the store.
        UINT8 i = static_cast<UINT8>(index);
        w.Put(at, &i, 1);
        at += 1;
    }
    // The name goes out in small pieces so that any length works without a buffer.
    UINT8 piece[64];
    // The terminating zero counts as a unit. A 70-character ASCII name has 71 units and goes out
    // as pieces of 64 and 7 bytes; a 16-bit name of that length takes 32, 32 and 7 units.
    UINTN units = StrLen16(name) + 1, unit_bytes = ascii ? 1 : 2, per = sizeof piece / unit_bytes;
    for (UINTN i = 0; i < units; i += per) {
        UINTN n = units - i < per ? units - i : per;
        for (UINTN k = 0; k < n; ++k) {
            if (ascii) {
                piece[k] = static_cast<UINT8>(name[i + k]);
            } else {
                Write16(piece + 2 * k, name[i + k]);
            }
        }
        w.Put(at + i * unit_bytes, piece, n * unit_bytes);
    }
    at += name_bytes;
    w.Put(at, old_data, old_size);
    at += old_size;
    w.Put(at, data, size);
    at += size;
    if (authenticated) {
        UINT8 ext[NVAR_EXT_HEAD_SIZE];
        ext[0] = auth->ExtAttributes & 0x30;
        Write64(ext + 1, auth->Value);
        CopyMem(ext + 9, auth->KeyDigest, 32);
        Write16(ext + 41, NVAR_EXT_HEAD_SIZE);
        w.Put(at, ext, NVAR_EXT_HEAD_SIZE);
    }
    UINT8 signature[4];
    Write32(signature, NVAR_SIGNATURE);
    w.Put(r, signature, 4);
    if (!w.ok()) {
        RecoverAfterFailedAppend(store, record, nullptr);
        return EFI_DEVICE_ERROR;
    }
    store.WritePosition = r + record;
    store.LastRecordSize = record;
    // If FirstRecord does not point at a live head, as after the last variable was deleted, it is
    // moved to the first one found, so that lookups start at the right place.
    if (!RecordValid(store, store.FirstRecord) || !IsLiveHead(store.FirstRecord)) {
        UINT8* head = LiveHeadFrom(store, FirstRecordAddress(store));
        if (head != nullptr) store.FirstRecord = head;
    }
    return EFI_SUCCESS;
}

bool UpdateAttributesAgree(const NVRAM_STORE& store, const UINT8* head, UINT32 attributes) {
    UINT8 ha = RecordAttributes(head);
    bool runtime = (attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0;
    bool nv = (attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
    bool hw = (attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0;
    bool authenticated = (attributes & 0x30) != 0;
    return runtime == ((ha & NVAR_RUNTIME) != 0) && nv == ((store.Flags & STORE_NONVOLATILE) != 0) &&
           hw == ((ha & NVAR_HW_ERROR_RECORD) != 0) &&
           authenticated == ((ha & NVAR_AUTH_WRITE) != 0);
}

EFI_STATUS AppendUpdate(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, UINT8* head, UINT8* last,
                        const VARIABLE_WRITE& write) {
    (void)ctx;
    UINT32 attributes = write.Attributes;
    const VOID* data = write.Data;
    UINTN size = write.Size;
    const NVAR_AUTH_INFO* auth = write.Auth;
    if (store.Ops == nullptr) return EFI_UNSUPPORTED;
    UINT8 ha = RecordAttributes(head);
    if (!UpdateAttributesAgree(store, head, attributes)) return EFI_INVALID_PARAMETER;
    const UINT8* current = nullptr;
    UINTN current_size = 0;
    if (!RecordData(last, &current, &current_size)) return EFI_ABORTED;
    bool append = (attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
    if (!append && size == current_size && SameMem(current, data, size)) {
        NVAR_AUTH_INFO stored;
        // A new time stamp or count must still be recorded.
        if (auth == nullptr || !VariableAuthInfo(head, last, &stored) ||
            stored.Value == auth->Value) {
            return EFI_SUCCESS;
        }
    }
    UINTN old_size = append ? current_size : 0;
    UINTN ext = (ha & NVAR_AUTH_WRITE) ? NVAR_EXT_DATA_SIZE : 0;
    if (size > NVAR_MAX_SIZE || NVAR_HEADER_SIZE + old_size + size + ext > NVAR_MAX_SIZE) {
        return EFI_OUT_OF_RESOURCES;
    }
    UINT16 record = static_cast<UINT16>(NVAR_HEADER_SIZE + old_size + size + ext);
    if (!FitsSpaceRule(store, record, false)) return EFI_OUT_OF_RESOURCES;
    UINT8* r = store.WritePosition;
    UINTN distance = static_cast<UINTN>(r - last);
    if (distance >= NVAR_NEXT_NONE) return EFI_OUT_OF_RESOURCES;

    UINT8 header[NVAR_HEADER_SIZE];
    Write32(header, 0xFFFFFFFF);
    Write16(header + NVAR_OFFSET_SIZE, record);
    Write24(header + NVAR_OFFSET_NEXT, NVAR_NEXT_NONE);
    header[NVAR_OFFSET_ATTRIBUTES] =
        ext ? (NVAR_VALID | NVAR_AUTH_WRITE | NVAR_EXT_HEADER | NVAR_DATA_ONLY)
            : (NVAR_VALID | NVAR_DATA_ONLY);
    RecordWriter w(store);
    PutHeaderWithoutSignature(w, r, header);
    UINT8* at = r + NVAR_HEADER_SIZE;
    w.Put(at, current, old_size);
    at += old_size;
    w.Put(at, data, size);
    at += size;
    if (ext) {
        UINT8 e[NVAR_EXT_DATA_SIZE];
        e[0] = 0;
        NVAR_AUTH_INFO stored{};
        UINT64 value = auth != nullptr ? auth->Value
                                       : (VariableAuthInfo(head, last, &stored) ? stored.Value : 0);
        Write64(e + 1, value);
        Write16(e + 9, NVAR_EXT_DATA_SIZE);
        w.Put(at, e, NVAR_EXT_DATA_SIZE);
    }
    UINT8 signature[4];
    Write32(signature, NVAR_SIGNATURE);
    w.Put(r, signature, 4);
    UINT8 next[3];
    Write24(next, static_cast<UINT32>(distance));
    w.Put(last + NVAR_OFFSET_NEXT, next, 3);
    if (!w.ok()) {
        RecoverAfterFailedAppend(store, record, head);
        return EFI_DEVICE_ERROR;
    }
    store.WritePosition = r + record;
    store.LastRecordSize = record;
    return EFI_SUCCESS;
}

EFI_STATUS DeleteVariable(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, UINT8* head) {
    (void)ctx;
    if (store.Ops == nullptr) return EFI_UNSUPPORTED;
    // Clearing the valid bit in the head takes the whole chain out of use, as walks look for live
    // heads. The records stay in place; a compacting copy leaves them out.
    UINT8 a = static_cast<UINT8>(RecordAttributes(head) & ~NVAR_VALID);
    UINT8* at = head + NVAR_OFFSET_ATTRIBUTES;
    bool ok = store.Ops->BeginWrite(store.Ops, at, 1);
    ok = ok && store.Ops->Write(store.Ops, at, 1, &a);
    store.Ops->EndWrite(store.Ops, at, 1);
    if (!ok) return EFI_DEVICE_ERROR;
    if (store.FirstRecord == head) {
        // The deleted head was the first live one, so searching onward from it is enough.
        UINT8* next = LiveHeadFrom(store, head);
        store.FirstRecord = next != nullptr ? next : FirstRecordAddress(store);
    }
    if (store.Cursor == head) store.Cursor = nullptr;
    return EFI_SUCCESS;
}

bool StoreTailClean(const NVRAM_STORE& store) {
    if (store.FreeSpaceDirty) return false;
    if (store.TornLink) return false;
    UINT8* wp = store.WritePosition;
    // Zero is what recovery leaves after stepping over a failed record; there is then no complete
    // record to check.
    if (store.LastRecordSize != 0) {
        if (static_cast<UINTN>(wp - store.Image) < store.LastRecordSize) return false;
        if (!RecordValid(store, wp - store.LastRecordSize)) return false;
    }
    UINT8* limit = NextGuidSlot(store);
    // The signature and size field of the next record must lie below the GUID table before they
    // are read.
    if (limit < wp || static_cast<UINTN>(limit - wp) < NVAR_OFFSET_SIZE + 2) return false;
    if (Read32(wp) != 0xFFFFFFFF || RecordSize(wp) != 0xFFFF) return false;
    if (store.GuidCount >= static_cast<INT16>(GUID_TABLE_MAX_SLOTS)) return true;
    const UINT8* slot = NextGuidSlot(store);
    return slot >= store.Image && store.Image + store.Size - slot >= 4 &&
           Read32(slot) == 0xFFFFFFFF;
}

}  // namespace varsmm
