#pragma once
// The NVAR record: header fields, validity and checksum rules, name storage and the places of
// GUID reference, name, data and extended header inside a record.
#include "uefi/efi_types.h"
#include "varsmm/store/byte_io.h"
#include "varsmm/store/nvram_store.h"

namespace varsmm {

inline constexpr UINT32 NVAR_SIGNATURE = 0x5241564E;  // "NVAR"
inline constexpr UINTN NVAR_HEADER_SIZE = 10;
inline constexpr UINT32 NVAR_NEXT_NONE = 0xFFFFFF;
inline constexpr UINT16 NVAR_MIN_SIZE = 11;
inline constexpr UINT16 NVAR_MAX_SIZE = 0xFFFE;

inline constexpr UINT8 NVAR_RUNTIME = 0x01;
inline constexpr UINT8 NVAR_ASCII_NAME = 0x02;
inline constexpr UINT8 NVAR_GUID = 0x04;
inline constexpr UINT8 NVAR_DATA_ONLY = 0x08;
inline constexpr UINT8 NVAR_EXT_HEADER = 0x10;
inline constexpr UINT8 NVAR_HW_ERROR_RECORD = 0x20;
inline constexpr UINT8 NVAR_AUTH_WRITE = 0x40;
inline constexpr UINT8 NVAR_VALID = 0x80;

inline constexpr UINT8 NVAR_EXT_CHECKSUM = 0x01;
inline constexpr UINT8 NVAR_EXT_AUTH_WRITE = 0x10;
inline constexpr UINT8 NVAR_EXT_TIME_BASED = 0x20;
inline constexpr UINT16 NVAR_EXT_HEAD_SIZE = 43;
inline constexpr UINT16 NVAR_EXT_DATA_SIZE = 11;

inline constexpr UINTN NVAR_OFFSET_SIZE = 4;
inline constexpr UINTN NVAR_OFFSET_NEXT = 6;
inline constexpr UINTN NVAR_OFFSET_ATTRIBUTES = 9;

// Authentication data of a variable (extended header, Part of the record format).
struct NVAR_AUTH_INFO {
    UINT8 ExtAttributes;  // 0x10 / 0x20
    UINT64 Value;         // monotonic count or time stamp
    UINT8 KeyDigest[32];
};

inline UINT16 RecordSize(const UINT8* r) { return Read16(r + NVAR_OFFSET_SIZE); }
inline UINT32 RecordNext(const UINT8* r) { return Read24(r + NVAR_OFFSET_NEXT); }
inline UINT8 RecordAttributes(const UINT8* r) { return r[NVAR_OFFSET_ATTRIBUTES]; }
inline bool IsDataOnly(const UINT8* r) { return (RecordAttributes(r) & NVAR_DATA_ONLY) != 0; }
inline bool IsLiveHead(const UINT8* r) {
    return (RecordAttributes(r) & (NVAR_DATA_ONLY | NVAR_VALID)) == NVAR_VALID;
}

// The validity rule: signature, attributes, size, bounds against the write position, Next
// erased or between Size and the write position (or a torn link, NextIsTornLink), and the
// checksum where it applies.
bool RecordValid(const NVRAM_STORE& store, const UINT8* r);
// The rule without its Next part.
bool RecordValidApartFromNext(const NVRAM_STORE& store, const UINT8* r);
// Next erased, or between Size and the write position.
bool NextInRange(const NVRAM_STORE& store, const UINT8* r);

// Where the name starts in a head record (after the GUID reference).
UINTN RecordNameOffset(UINT8 attributes);
// Bytes the stored name occupies including its terminator, or 0 when it is not terminated
// inside the record.
UINTN StoredNameBytes(const UINT8* r);
// The record's GUID (inline or from the table); false when the reference is out of range.
bool RecordGuid(const NVRAM_STORE& store, const UINT8* r, EFI_GUID* guid);
// Exact name comparison (8-bit stored characters equal UTF-16 units of the same value).
bool RecordNameIs(const UINT8* r, const CHAR16* name);
bool RecordMatches(const NVRAM_STORE& store, const UINT8* r, const CHAR16* name,
                   const EFI_GUID& guid);
// Length in UTF-16 units (without terminator) of the stored name.
UINTN RecordNameLength(const UINT8* r);
// Copies the name as UTF-16 with terminator into out (room for RecordNameLength + 1 units).
void RecordNameCopy(const UINT8* r, CHAR16* out);
// Data area of a record: between name (or header for data-only records) and extended header.
bool RecordData(const UINT8* r, const UINT8** data, UINTN* size);
// Extended header of a record, or null when it has none or it does not fit.
const UINT8* RecordExtHeader(const UINT8* r, UINT16* length);

// Names are stored one byte per character when every unit is below 0x100.
bool NameFitsAscii(const CHAR16* name);
// Stored bytes of a name including its terminator.
UINTN NameStorageBytes(const CHAR16* name);
void StoreName(const CHAR16* name, bool ascii, UINT8* out);

// UEFI attributes of a variable from its head record and store.
UINT32 VariableAttributes(const NVRAM_STORE& store, const UINT8* head);
// Authentication data: attribute bits and digest from the head, value from the last record.
bool VariableAuthInfo(const UINT8* head, const UINT8* last, NVAR_AUTH_INFO* info);

}  // namespace varsmm
