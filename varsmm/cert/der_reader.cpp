#include "varsmm/cert/der_reader.h"

#include "varsmm/store/byte_io.h"

namespace varsmm {

namespace {

constexpr UINTN kMaxLengthOctets = 4;
constexpr UINTN kMaxOidComponents = 20;
// A tag number of more than 28 bits does not fit the element record.
constexpr UINTN kMaxTagOctets = 4;
// Numbers below this one have only the one-octet form in DER.
constexpr UINT32 kFirstHighTag = 0x1F;

}  // namespace

bool DerPeek(const DER_CURSOR& cursor, DER_ELEMENT* element) {
    const UINT8* p = cursor.At;
    UINTN left = cursor.Left;
    if (p == nullptr || left == 0) return false;
    UINT8 id = *p++;
    --left;
    DER_ELEMENT e{};
    e.Class = static_cast<UINT8>(id >> 6);
    e.Constructed = (id & 0x20) != 0;
    e.Tag = id & 0x1F;
    if (e.Tag == kFirstHighTag) {
        // The high-tag form only for numbers that need it, in as few octets as they need:
        // another encoding of a short tag would read as that tag.
        if (left == 0 || *p == 0x80) return false;
        e.Tag = 0;
        UINTN octets = 0;
        UINT8 b;
        do {
            if (left == 0 || ++octets > kMaxTagOctets) return false;
            b = *p++;
            --left;
            e.Tag = (e.Tag << 7) | (b & 0x7F);
        } while (b & 0x80);
        if (e.Tag < kFirstHighTag) return false;
    }
    if (left == 0) return false;
    UINT8 first = *p++;
    --left;
    UINTN length = first;
    if (first == 0xFF) return false;
    if (first & 0x80) {
        UINTN octets = first & 0x7F;
        if (octets > kMaxLengthOctets || octets > left) return false;
        length = 0;
        for (UINTN i = 0; i < octets; ++i) length = (length << 8) | *p++;
        left -= octets;
    }
    if (length > left) return false;
    e.Content = p;
    e.Length = length;
    if (DerIsUniversal(e, DER_TAG_BOOLEAN) &&
        (length != 1 || (p[0] != 0x00 && p[0] != 0xFF))) {
        return false;
    }
    *element = e;
    return true;
}

bool DerNext(DER_CURSOR* cursor, DER_ELEMENT* element) {
    DER_ELEMENT e;
    if (!DerPeek(*cursor, &e)) return false;
    // Header octets plus content.
    UINTN used = static_cast<UINTN>(e.Content - cursor->At) + e.Length;
    cursor->At += used;
    cursor->Left -= used;
    *element = e;
    return true;
}

bool DerNextUniversal(DER_CURSOR* cursor, UINT32 tag, DER_ELEMENT* element) {
    DER_CURSOR c = *cursor;
    DER_ELEMENT e;
    if (!DerNext(&c, &e) || !DerIsUniversal(e, tag)) return false;
    *cursor = c;
    *element = e;
    return true;
}

bool DerOidValid(const DER_ELEMENT& e) {
    if (!DerIsUniversal(e, DER_TAG_OID) || e.Length == 0) return false;
    UINTN components = 1;  // the first sub-identifier carries two
    UINT64 value = 0;
    for (UINTN i = 0; i < e.Length; ++i) {
        // Another shift by seven would push bits out of the 64.
        if (value >> 57) return false;
        value = (value << 7) | (e.Content[i] & 0x7F);
        if ((e.Content[i] & 0x80) == 0) {
            if (++components > kMaxOidComponents) return false;
            value = 0;
        }
    }
    // A set top bit here means the last sub-identifier is cut off.
    return (e.Content[e.Length - 1] & 0x80) == 0;
}

bool DerOidIs(const DER_ELEMENT& e, const UINT8* encoding, UINTN length) {
    return DerIsUniversal(e, DER_TAG_OID) && e.Length == length &&
           SameMem(e.Content, encoding, length);
}

}  // namespace varsmm
