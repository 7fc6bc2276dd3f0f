#include "varsmm/store/nvar_record.h"

#include "varsmm/store/guid_table.h"
#include "varsmm/store/store_walk.h"

namespace varsmm {

const UINT8* RecordExtHeader(const UINT8* r, UINT16* length) {
    if ((RecordAttributes(r) & NVAR_EXT_HEADER) == 0) return nullptr;
    UINT16 size = RecordSize(r);
    // The last two bytes hold the extended header's length, itself included, so its start is found
    // backwards: size 97 with length 43 gives offset 54. The limits require a flags byte plus the
    // length and keep the start out of the fixed header.
    UINT16 e = Read16(r + size - 2);
    if (e < 3 || e > size - NVAR_HEADER_SIZE) return nullptr;
    if (length != nullptr) *length = e;
    return r + size - e;
}

static bool ChecksumHolds(const UINT8* r) {
    UINT8 attributes = RecordAttributes(r);
    // Clearing NVAR_VALID to delete a record changes the summed attributes byte, so the sum is
    // tested only while that bit is set.
    if ((attributes & (NVAR_EXT_HEADER | NVAR_VALID)) != (NVAR_EXT_HEADER | NVAR_VALID))
        return true;
    const UINT8* ext = RecordExtHeader(r, nullptr);
    if (ext == nullptr) return false;  // the extended header cannot be located
    if ((ext[0] & NVAR_EXT_CHECKSUM) == 0) return true;
    UINT16 size = RecordSize(r);
    // Signature and Next stay out of the sum, so programming Next later does not spoil it. The
    // rest must add up to 0 modulo 256: other bytes summing to 0x3A4 need a checksum byte of 0x5C.
    UINT8 sum = static_cast<UINT8>(attributes + r[NVAR_OFFSET_SIZE] + r[NVAR_OFFSET_SIZE + 1]);
    for (UINTN i = NVAR_HEADER_SIZE; i < size; ++i) sum = static_cast<UINT8>(sum + r[i]);
    return sum == 0;
}

bool RecordValidApartFromNext(const NVRAM_STORE& store, const UINT8* r) {
    const UINT8* end = store.WritePosition;
    if (r < store.Image || r >= end || static_cast<UINTN>(end - r) < NVAR_HEADER_SIZE) return false;
    if (Read32(r) != NVAR_SIGNATURE) return false;
    if (RecordAttributes(r) == 0xFF) return false;
    UINT16 size = RecordSize(r);
    if (size < NVAR_MIN_SIZE || size > NVAR_MAX_SIZE) return false;
    UINTN room = static_cast<UINTN>(end - r);
    if (size > room) return false;
    return ChecksumHolds(r);
}

bool NextInRange(const NVRAM_STORE& store, const UINT8* r) {
    UINT32 next = RecordNext(r);
    return next == NVAR_NEXT_NONE ||
           (next >= RecordSize(r) && next <= static_cast<UINTN>(store.WritePosition - r));
}

bool RecordValid(const NVRAM_STORE& store, const UINT8* r) {
    if (!RecordValidApartFromNext(store, r)) return false;
    return NextInRange(store, r) || NextIsTornLink(store, r);
}

UINTN RecordNameOffset(UINT8 attributes) {
    return NVAR_HEADER_SIZE + ((attributes & NVAR_GUID) ? 16 : 1);
}

// An empty name still counts its terminator and gives 1 or 2, which leaves 0 for data-only records
// and missing terminators. "PK" takes 3 bytes in the 8-bit form, 6 in UTF-16.
UINTN StoredNameBytes(const UINT8* r) {
    UINT8 attributes = RecordAttributes(r);
    if (attributes & NVAR_DATA_ONLY) return 0;
    UINTN size = RecordSize(r);
    UINTN at = RecordNameOffset(attributes);
    if (attributes & NVAR_ASCII_NAME) {
        for (UINTN i = at; i < size; ++i) {
            if (r[i] == 0) return i - at + 1;
        }
    } else {
        for (UINTN i = at; i + 1 < size; i += 2) {
            if (r[i] == 0 && r[i + 1] == 0) return i - at + 2;
        }
    }
    return 0;
}

bool RecordGuid(const NVRAM_STORE& store, const UINT8* r, EFI_GUID* guid) {
    UINT8 attributes = RecordAttributes(r);
    if (attributes & NVAR_DATA_ONLY) return false;
    if (attributes & NVAR_GUID) {
        if (RecordSize(r) < NVAR_HEADER_SIZE + 16) return false;
        *guid = GuidFromBytes(r + NVAR_HEADER_SIZE);
        return true;
    }
    const UINT8* slot = GuidSlot(store, r[NVAR_HEADER_SIZE]);
    if (slot == nullptr) return false;
    *guid = GuidFromBytes(slot);
    return true;
}

// The terminator is compared too, so a stored "Boot" fails against "BootOrder" at index 4, and a
// shorter argument stops the loop at its own terminator.
bool RecordNameIs(const UINT8* r, const CHAR16* name) {
    UINTN stored = StoredNameBytes(r);
    if (stored == 0) return false;
    const UINT8* p = r + RecordNameOffset(RecordAttributes(r));
    if (RecordAttributes(r) & NVAR_ASCII_NAME) {
        for (UINTN i = 0; i < stored; ++i) {
            if (name[i] != p[i]) return false;
        }
        return true;
    }
    for (UINTN i = 0; i < stored / 2; ++i) {
        if (name[i] != Read16(p + 2 * i)) return false;
    }
    return true;
}

bool RecordMatches(const NVRAM_STORE& store, const UINT8* r, const CHAR16* name,
                   const EFI_GUID& guid) {
    if (!RecordNameIs(r, name)) return false;
    EFI_GUID g;
    return RecordGuid(store, r, &g) && SameGuid(g, guid);
}

UINTN RecordNameLength(const UINT8* r) {
    UINTN stored = StoredNameBytes(r);
    if (stored == 0) return 0;
    return (RecordAttributes(r) & NVAR_ASCII_NAME) ? stored - 1 : stored / 2 - 1;
}

void RecordNameCopy(const UINT8* r, CHAR16* out) {
    UINTN n = RecordNameLength(r);
    const UINT8* p = r + RecordNameOffset(RecordAttributes(r));
    bool ascii = (RecordAttributes(r) & NVAR_ASCII_NAME) != 0;
    for (UINTN i = 0; i < n; ++i) out[i] = ascii ? p[i] : static_cast<CHAR16>(Read16(p + 2 * i));
    out[n] = 0;
}

bool RecordData(const UINT8* r, const UINT8** data, UINTN* size) {
    UINT8 attributes = RecordAttributes(r);
    UINTN total = RecordSize(r);
    UINTN start = NVAR_HEADER_SIZE;
    if ((attributes & NVAR_DATA_ONLY) == 0) {
        UINTN name = StoredNameBytes(r);
        if (name == 0) return false;
        start = RecordNameOffset(attributes) + name;
    }
    UINTN end = total;
    if (attributes & NVAR_EXT_HEADER) {
        UINT16 e = 0;
        if (RecordExtHeader(r, &e) == nullptr) return false;
        end = total - e;
    }
    // The name search runs to the record's end, so a terminator found inside the extended header
    // puts start beyond end. Equal values mean empty data and succeed with size 0.
    if (start > end) return false;
    *data = r + start;
    *size = end - start;
    return true;
}

bool NameFitsAscii(const CHAR16* name) {
    for (UINTN i = 0; name[i] != 0; ++i) {
        if (name[i] >= 0x100) return false;
    }
    return true;
}

UINTN NameStorageBytes(const CHAR16* name) {
    UINTN units = StrLen16(name) + 1;
    return NameFitsAscii(name) ? units : 2 * units;
}

// The ascii flag has to agree with NameFitsAscii, since the cast keeps the low byte alone: 0x0141
// would become 0x41. The buffer needs NameStorageBytes(name) bytes.
void StoreName(const CHAR16* name, bool ascii, UINT8* out) {
    UINTN units = StrLen16(name) + 1;
    for (UINTN i = 0; i < units; ++i) {
        if (ascii) {
            out[i] = static_cast<UINT8>(name[i]);
        } else {
            Write16(out + 2 * i, name[i]);
        }
    }
}

UINT32 VariableAttributes(const NVRAM_STORE& store, const UINT8* head) {
    UINT8 a = RecordAttributes(head);
    UINT32 attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS;
    if (a & NVAR_RUNTIME) attributes |= EFI_VARIABLE_RUNTIME_ACCESS;
    if (store.Flags & STORE_NONVOLATILE) attributes |= EFI_VARIABLE_NON_VOLATILE;
    if (a & NVAR_HW_ERROR_RECORD) attributes |= EFI_VARIABLE_HARDWARE_ERROR_RECORD;
    if (a & NVAR_AUTH_WRITE) {
        const UINT8* ext = RecordExtHeader(head, nullptr);
        // Both bits have the same positions in the UEFI attributes. The mask drops the checksum
        // flag 0x01, which would read as EFI_VARIABLE_NON_VOLATILE there.
        if (ext != nullptr) attributes |= ext[0] & 0x30;
    }
    return attributes;
}

bool VariableAuthInfo(const UINT8* head, const UINT8* last, NVAR_AUTH_INFO* info) {
    UINT16 e = 0;
    const UINT8* ext = RecordExtHeader(head, &e);
    // Flags, 8-byte value, 32-byte digest and length make 43 bytes; a shorter header has no
    // complete digest to copy.
    if ((RecordAttributes(head) & NVAR_AUTH_WRITE) == 0 || ext == nullptr || e < 1 + 8 + 32 + 2) {
        return false;
    }
    info->ExtAttributes = ext[0] & 0x30;
    info->Value = Read64(ext + 1);
    CopyMem(info->KeyDigest, ext + 9, 32);
    UINT16 le = 0;
    const UINT8* lext = RecordExtHeader(last, &le);
    // A later record carries no digest, so 11 bytes are enough; without them the head's value
    // stays.
    if (last != head && lext != nullptr && le >= 1 + 8 + 2) info->Value = Read64(lext + 1);
    return true;
}

}  // namespace varsmm
