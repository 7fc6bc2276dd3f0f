#pragma once
// A minimal DER element reader: identifier octets (high tag numbers in their minimal form only),
// definite lengths of up to four octets, content bounded by the input, and BOOLEANs of the two
// DER values only.
#include "uefi/efi_types.h"

namespace varsmm {

inline constexpr UINT8 DER_CLASS_UNIVERSAL = 0;
inline constexpr UINT8 DER_CLASS_CONTEXT = 2;

inline constexpr UINT32 DER_TAG_BOOLEAN = 1;
inline constexpr UINT32 DER_TAG_INTEGER = 2;
inline constexpr UINT32 DER_TAG_BIT_STRING = 3;
inline constexpr UINT32 DER_TAG_OCTET_STRING = 4;
inline constexpr UINT32 DER_TAG_OID = 6;
inline constexpr UINT32 DER_TAG_SEQUENCE = 16;
inline constexpr UINT32 DER_TAG_SET = 17;
inline constexpr UINT32 DER_TAG_UTC_TIME = 23;
inline constexpr UINT32 DER_TAG_GENERALIZED_TIME = 24;

struct DER_ELEMENT {
    UINT8 Class;  // bits 7-6 of the identifier octet
    BOOLEAN Constructed;
    UINT32 Tag;
    const UINT8* Content;
    UINTN Length;
};

// The unread rest of an input.
struct DER_CURSOR {
    const UINT8* At;
    UINTN Left;
};

inline DER_CURSOR DerContent(const DER_ELEMENT& e) { return {e.Content, e.Length}; }
inline bool DerAtEnd(const DER_CURSOR& c) { return c.Left == 0; }

// Reads the next element and moves the cursor past it; false (cursor unchanged) on any
// malformed or truncated element.
bool DerNext(DER_CURSOR* cursor, DER_ELEMENT* element);
// DerNext, then requires a universal element of the tag.
bool DerNextUniversal(DER_CURSOR* cursor, UINT32 tag, DER_ELEMENT* element);
// Peeks at the next element without moving the cursor.
bool DerPeek(const DER_CURSOR& cursor, DER_ELEMENT* element);

inline bool DerIsUniversal(const DER_ELEMENT& e, UINT32 tag) {
    return e.Class == DER_CLASS_UNIVERSAL && e.Tag == tag;
}

// An object identifier's content: base-128 sub-identifiers, the last octet complete, at most
// 20 components once the first is split in two, no sub-identifier beyond 64 bits.
bool DerOidValid(const DER_ELEMENT& e);
// The OID's content equals the given encoding.
bool DerOidIs(const DER_ELEMENT& e, const UINT8* encoding, UINTN length);

}  // namespace varsmm
