#include "varsmm/store/store_copy.h"

#include "varsmm/store/scratch.h"
#include "varsmm/store/store_ops_memory.h"
#include "varsmm/store/store_walk.h"
#include "varsmm/store/variable_index.h"

namespace varsmm {

// The same name may be stored as ASCII in one record and as 16-bit units in the other, so
// characters are compared and not bytes. GUIDs are resolved through each record's own store,
// because a table index means nothing in another one.
bool SameVariable(const NVRAM_STORE& sa, const UINT8* a, const NVRAM_STORE& sb, const UINT8* b) {
    UINTN length = RecordNameLength(a);
    if (StoredNameBytes(a) == 0 || StoredNameBytes(b) == 0 || length != RecordNameLength(b)) {
        return false;
    }
    const UINT8* pa = a + RecordNameOffset(RecordAttributes(a));
    const UINT8* pb = b + RecordNameOffset(RecordAttributes(b));
    bool aa = (RecordAttributes(a) & NVAR_ASCII_NAME) != 0;
    bool ab = (RecordAttributes(b) & NVAR_ASCII_NAME) != 0;
    for (UINTN i = 0; i < length; ++i) {
        CHAR16 ca = aa ? pa[i] : static_cast<CHAR16>(Read16(pa + 2 * i));
        CHAR16 cb = ab ? pb[i] : static_cast<CHAR16>(Read16(pb + 2 * i));
        if (ca != cb) return false;
    }
    EFI_GUID ga, gb;
    return RecordGuid(sa, a, &ga) && RecordGuid(sb, b, &gb) && SameGuid(ga, gb);
}

UINT8* FindLike(const NVRAM_STORE& store, const NVRAM_STORE& from, const UINT8* head) {
    if (store.Image == nullptr || store.Size == 0) return nullptr;
    for (UINT8* r = LiveHeadFrom(store, store.FirstRecord); r != nullptr;
         r = NextLiveHead(store, r)) {
        if (SameVariable(store, r, from, head)) return r;
    }
    return nullptr;
}

// Appends a copy of the live variable whose head record is given to destination.
static EFI_STATUS AppendCopy(NVRAM_CONTEXT& ctx, NVRAM_STORE& source, UINT8* head,
                             NVRAM_STORE& destination) {
    UINTN name_units = RecordNameLength(head) + 1;
    EFI_GUID guid;
    if (StoredNameBytes(head) == 0 || !RecordGuid(source, head, &guid)) return EFI_NOT_FOUND;
    // Data comes from the last record and attributes from the head, so the copy needs no chain.
    UINT8* last = ChainLast(source, head);
    const UINT8* data = nullptr;
    UINTN size = 0;
    if (!RecordData(last, &data, &size)) return EFI_NOT_FOUND;
    // Name and value are taken out of the source before the destination is written.
    UINTN name_bytes = (2 * name_units + 7) & ~static_cast<UINTN>(7);
    // The name area is rounded up to 8 so that the data starts aligned: a 4-character name takes
    // 10 bytes with its terminator and the data begins at 16.
    UINT8* buffer = ScratchAlloc(ctx, name_bytes + size);
    if (buffer == nullptr) return EFI_OUT_OF_RESOURCES;
    CHAR16* name = reinterpret_cast<CHAR16*>(buffer);
    RecordNameCopy(head, name);
    CopyMem(buffer + name_bytes, data, size);
    NVAR_AUTH_INFO auth;
    bool authenticated = VariableAuthInfo(head, last, &auth);
    VARIABLE_WRITE copy{name,
                        guid,
                        VariableAttributes(source, head),
                        buffer + name_bytes,
                        size,
                        authenticated ? &auth : nullptr};
    EFI_STATUS status =
        AppendVariable(ctx, destination, copy, HEAD_RECORD_ORIGIN{head, nullptr, 0});
    ScratchFree(ctx, buffer);
    return status;
}

// Copies the variable unless the destination already has it.
static EFI_STATUS CopyRecord(NVRAM_CONTEXT& ctx, NVRAM_STORE& source, UINT8* head,
                             NVRAM_STORE& destination) {
    if (FindLike(destination, source, head) != nullptr) return EFI_ALREADY_STARTED;
    return AppendCopy(ctx, source, head, destination);
}

EFI_STATUS CopyVariable(NVRAM_CONTEXT& ctx, const CHAR16* name, const EFI_GUID& guid,
                        NVRAM_STORE& source, NVRAM_STORE& destination) {
    if (FindInStore(destination, name, guid) != nullptr) return EFI_ALREADY_STARTED;
    UINT8* head = FindInStore(source, name, guid);
    if (head == nullptr) return EFI_NOT_FOUND;
    return CopyRecord(ctx, source, head, destination);
}

static EFI_STATUS PreserveRead(PRESERVE_CALLBACKS* This, const CHAR16* name, const EFI_GUID& guid,
                               VOID* data, UINTN* size) {
    UINT8* head = FindInStore(*This->Source, name, guid);
    if (head == nullptr) return EFI_NOT_FOUND;
    VARIABLE_REF ref{This->Source, head, ChainLast(*This->Source, head)};
    return ReadVariable(ref, data, size, nullptr);
}

static EFI_STATUS PreserveCopy(PRESERVE_CALLBACKS* This, const CHAR16* name, const EFI_GUID& guid) {
    return CopyVariable(*This->Context, name, guid, *This->Source, *This->Destination);
}

EFI_STATUS CopyStore(NVRAM_CONTEXT& ctx, NVRAM_STORE& source, NVRAM_STORE& destination,
                     COPY_FILTER filter, const VOID* list, PRESERVE_FUNCTION preserve) {
    if (source.Image != nullptr && source.Size != 0) {
        // Every variable asks whether the destination has it already: the index answers from
        // the records of the same hash, so the copy stays linear in the variables.
        VARIABLE_INDEX present;
        VariableIndexBuild(ctx, destination, &present);
        EFI_STATUS failure = EFI_SUCCESS;
        for (UINT8* r = LiveHeadFrom(source, FirstRecordAddress(source)); r != nullptr;
             r = NextLiveHead(source, r)) {
            if (filter != nullptr && !filter(ctx, source, r, list)) continue;
            EFI_STATUS status = VariableIndexFind(present, source, r) != nullptr
                                    ? EFI_ALREADY_STARTED
                                    : AppendCopy(ctx, source, r, destination);
            if (status == EFI_SUCCESS) {
                VariableIndexAdd(present, destination.WritePosition - destination.LastRecordSize);
            }
            if (EFI_ERROR(status) && status != EFI_NOT_FOUND && status != EFI_ALREADY_STARTED) {
                failure = status;
                break;
            }
        }
        VariableIndexFree(ctx, &present);
        if (EFI_ERROR(failure)) return failure;
    }
    if (preserve == nullptr) return EFI_SUCCESS;
    PRESERVE_CALLBACKS callbacks{&ctx, &source, &destination, PreserveRead, PreserveCopy};
    return preserve(&callbacks);
}

EFI_STATUS CreateTempStore(NVRAM_CONTEXT& ctx, UINT64 size, UINT32 data_offset, UINT8 flags,
                           NVRAM_STORE* temp) {
    *temp = NVRAM_STORE{};
    // The first test matters where UINTN is narrower than the 64-bit size, which the cast below
    // would cut off.
    if (size > ~static_cast<UINTN>(0) || data_offset > size) return EFI_OUT_OF_RESOURCES;
    UINT8* image = ScratchAlloc(ctx, static_cast<UINTN>(size));
    if (image == nullptr) return EFI_OUT_OF_RESOURCES;
    // Appending expects erased bytes at the write position and in the free GUID slots, hence 0xFF.
    SetMem(image, static_cast<UINTN>(size), 0xFF);
    temp->Image = image;
    temp->Size = size;
    temp->DataOffset = data_offset;
    temp->Flags = flags;
    temp->Ops = MemoryStoreOps(ctx);
    OpenStore(*temp);
    return EFI_SUCCESS;
}

void FreeTempStore(NVRAM_CONTEXT& ctx, NVRAM_STORE& temp) {
    ScratchFree(ctx, temp.Image);
    temp = NVRAM_STORE{};
}

EFI_STATUS StoreFreeSpace(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, UINT64* free_space) {
    NVRAM_STORE temp;
    EFI_STATUS status = CreateTempStore(ctx, store.Size, store.DataOffset, store.Flags, &temp);
    if (EFI_ERROR(status)) return status;
    status = CopyStore(ctx, store, temp, nullptr, nullptr, nullptr);
    if (!EFI_ERROR(status)) {
        // The gap ends at the next free GUID slot, so one slot more than those in use is taken
        // off: size 65536 with 3 GUIDs and 16384 bytes used gives 65536 - 64 - 16384 = 49088.
        // Signed arithmetic lets a negative result become 0.
        INT64 room = static_cast<INT64>(temp.Size) - 16 * (static_cast<INT64>(temp.GuidCount) + 1) -
                     static_cast<INT64>(temp.WritePosition - temp.Image);
        *free_space = room > 0 ? static_cast<UINT64>(room) : 0;
    }
    FreeTempStore(ctx, temp);
    return status;
}

EFI_STATUS StoreSpaceInfo(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, UINT64* maximum_storage,
                          UINT64* remaining_storage, UINT64* maximum_variable) {
    UINT64 free_space = 0;
    EFI_STATUS status = StoreFreeSpace(ctx, store, &free_space);
    if (EFI_ERROR(status)) return status;
    *maximum_storage = store.Size;
    *remaining_storage = free_space;
    UINT64 capped = free_space < 0xFFFF ? free_space : 0xFFFF;
    UINT64 reported = capped > 26 ? capped - 26 : 0;
    // No more than a new variable can really take: its head record (header and GUID index
    // before name and data) must fit below NVAR_MAX_SIZE and, with a new GUID slot and the
    // margin, into the free space.
    constexpr UINT64 kNewSlotAndMargin = 16 + 10, kHeadFixed = NVAR_HEADER_SIZE + 1;
    // With 1000 bytes free, reported is 974 and record is 974 too, unless NVAR_MAX_SIZE is
    // smaller, so the result is 974 less kHeadFixed. The name has to fit into that as well as the
    // data.
    UINT64 record = free_space > kNewSlotAndMargin ? free_space - kNewSlotAndMargin : 0;
    if (record > NVAR_MAX_SIZE) record = NVAR_MAX_SIZE;
    UINT64 storable = record > kHeadFixed ? record - kHeadFixed : 0;
    *maximum_variable = reported < storable ? reported : storable;
    return EFI_SUCCESS;
}

}  // namespace varsmm
