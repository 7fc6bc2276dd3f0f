/*
 * Reads a DER certificate from the outside in and fills a record on the way. A reader that takes a
 * cursor pointer moves it past its element, so the order of the calls is the order the input must
 * have. Nested content gets a cursor of its own, bounded by the parent's length. A false from any
 * reader that must succeed ends the whole check. The record and the name values share the pool, so
 * the result has to be copied out before the final reset.
 */
#include "varsmm/cert/certificate.h"

#include "varsmm/cert/calendar.h"
#include "varsmm/cert/der_reader.h"
#include "varsmm/store/byte_io.h"

namespace varsmm {

namespace {

// Holds only the content octets of an OID, without tag and length.
struct KNOWN_OID {
    UINT8 Length;
    UINT8 Encoding[10];
};

// In CERT_ATTRIBUTE order.
constexpr KNOWN_OID kNameAttributes[] = {
    {3, {0x55, 0x04, 0x03}},
    {3, {0x55, 0x04, 0x06}},
    {3, {0x55, 0x04, 0x07}},
    {3, {0x55, 0x04, 0x08}},
    {3, {0x55, 0x04, 0x0A}},
    {3, {0x55, 0x04, 0x0B}},
    {10, {0x09, 0x92, 0x26, 0x89, 0x93, 0xF2, 0x2C, 0x64, 0x01, 0x19}},
};
constexpr KNOWN_OID kEmail = {9, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01}};
constexpr KNOWN_OID kKeyUsage = {3, {0x55, 0x1D, 0x0F}};
constexpr KNOWN_OID kBasicConstraints = {3, {0x55, 0x1D, 0x13}};

bool Is(const DER_ELEMENT& oid, const KNOWN_OID& known) {
    return DerOidIs(oid, known.Encoding, known.Length);
}

// An OID that matches no table must still be well formed.
bool ReadOid(DER_CURSOR* c, DER_ELEMENT* oid) {
    return DerNextUniversal(c, DER_TAG_OID, oid) && DerOidValid(*oid);
}

// SEQUENCE { OID, parameters (not examined) }
bool ReadAlgorithmIdentifier(DER_CURSOR* c) {
    DER_ELEMENT seq, oid;
    if (!DerNextUniversal(c, DER_TAG_SEQUENCE, &seq)) return false;
    // The caller's cursor is already behind the whole SEQUENCE, which is how the parameters get
    // skipped.
    DER_CURSOR in = DerContent(seq);
    return ReadOid(&in, &oid);
}

// A pool copy of the value up to its first NUL byte.
bool CopyValue(CERT_POOL& pool, const DER_ELEMENT& value, const UINT8** out, UINTN* length) {
    UINTN n = 0;
    while (n < value.Length && value.Content[n] != 0) ++n;
    *out = nullptr;
    *length = n;
    // Returns before the pool is asked, because CertPoolAllocate answers size 0 with null and an
    // empty value would then count as a failure.
    if (n == 0) return true;
    UINT8* copy = static_cast<UINT8*>(CertPoolAllocate(pool, n));
    if (copy == nullptr) return false;
    CopyMem(copy, value.Content, n);
    *out = copy;
    return true;
}

// SEQUENCE OF SET; from each SET its first SEQUENCE { OID, value }.
bool ReadName(CERT_POOL& pool, DER_CURSOR* c, CERT_NAME* name) {
    DER_ELEMENT seq;
    if (!DerNextUniversal(c, DER_TAG_SEQUENCE, &seq)) return false;
    DER_CURSOR rdns = DerContent(seq);
    while (!DerAtEnd(rdns)) {
        DER_ELEMENT set, pair, oid, value;
        if (!DerNextUniversal(&rdns, DER_TAG_SET, &set)) return false;
        DER_CURSOR in = DerContent(set);
        // Further attributes in the same SET stay unread, while an empty SET fails here.
        if (!DerNextUniversal(&in, DER_TAG_SEQUENCE, &pair)) return false;
        DER_CURSOR attr = DerContent(pair);
        // The value may have any universal tag, since its bytes are copied without conversion.
        if (!ReadOid(&attr, &oid) || !DerNext(&attr, &value) ||
            value.Class != DER_CLASS_UNIVERSAL) {
            return false;
        }
        // E-mail addresses have their own field and take no slot in Attributes. A later one
        // replaces the pointer, and the earlier copy stays in the pool until the reset.
        if (Is(oid, kEmail)) {
            if (!CopyValue(pool, value, &name->Email, &name->EmailLength)) return false;
            continue;
        }
        // The index is stored as the CERT_ATTRIBUTE value, so the table and the enum must change
        // together. An OID found in neither place is passed over without error.
        for (UINT8 k = 0; k < sizeof kNameAttributes / sizeof kNameAttributes[0]; ++k) {
            if (!Is(oid, kNameAttributes[k])) continue;
            // Only recognised attributes count: the 21st of them fails the certificate.
            if (name->Count == CERT_MAX_NAME_ATTRIBUTES) return false;
            CERT_NAME_ATTRIBUTE& a = name->Attributes[name->Count++];
            a.Kind = k;
            if (!CopyValue(pool, value, &a.Value, &a.Length)) return false;
            break;
        }
    }
    return true;
}

// Has no bound of its own, so ReadTime compares the length before the first call.
bool TwoDigits(const UINT8* p, UINT32* out) {
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return false;
    *out = static_cast<UINT32>((p[0] - '0') * 10 + (p[1] - '0'));
    return true;
}

// UTCTime YYMMDDHHMMSSZ or GeneralizedTime YYYYMMDDHHMMSSZ.
bool ReadTime(DER_CURSOR* c, UINT64* seconds) {
    DER_ELEMENT e;
    if (!DerNext(c, &e) || e.Class != DER_CLASS_UNIVERSAL) return false;
    CALENDAR_TIME t{};
    const UINT8* p = e.Content;
    UINT32 hi = 0, lo = 0;
    if (e.Tag == DER_TAG_UTC_TIME && e.Length == 13) {
        if (!TwoDigits(p, &lo)) return false;
        // Two digits cover 1950 to 2049: 49 becomes 2049 and 50 becomes 1950.
        t.Year = lo >= 50 ? 1900 + lo : 2000 + lo;
        p += 2;
    } else if (e.Tag == DER_TAG_GENERALIZED_TIME && e.Length == 15) {
        if (!TwoDigits(p, &hi) || !TwoDigits(p + 2, &lo)) return false;
        t.Year = hi * 100 + lo;
        p += 4;
    } else {
        return false;
    }
    // Both forms share the rest once p is behind the year: ten digits and the Z, which makes 2 +
    // 11 = 13 or 4 + 11 = 15 octets.
    if (e.Content[e.Length - 1] != 'Z') return false;
    if (!TwoDigits(p, &t.Month) || !TwoDigits(p + 2, &t.Day) || !TwoDigits(p + 4, &t.Hour) ||
        !TwoDigits(p + 6, &t.Minute) || !TwoDigits(p + 8, &t.Second)) {
        return false;
    }
    if (CalendarToSeconds(t, seconds)) return true;
    *seconds = 0;
    return t.Year < 1970;  // dates before 1970 count as 0, later invalid dates fail
}

// The contents of a key-usage extension: a non-empty BIT STRING.
bool ReadKeyUsage(DER_CURSOR in, CERTIFICATE_RECORD* r) {
    DER_ELEMENT bits;
    if (!DerNextUniversal(&in, DER_TAG_BIT_STRING, &bits) || bits.Length == 0) return false;
    // The first content octet is the unused-bits count and is not stored. Content 07 06 80 gives
    // 0x8006: the second octet fills the low byte, the third the next one.
    r->KeyUsage = 0;
    if (bits.Length > 1) r->KeyUsage = bits.Content[1];
    if (bits.Length > 2) r->KeyUsage |= static_cast<UINT32>(bits.Content[2]) << 8;
    return true;
}

// SEQUENCE { cA BOOLEAN DEFAULT FALSE, pathLenConstraint INTEGER OPTIONAL }: empty, a BOOLEAN,
// an INTEGER, or both in that order.
bool ReadBasicConstraints(DER_CURSOR in, CERTIFICATE_RECORD* r) {
    DER_ELEMENT seq, e;
    if (!DerNextUniversal(&in, DER_TAG_SEQUENCE, &seq)) return false;
    DER_CURSOR c = DerContent(seq);
    r->BasicConstraints = CERT_BASIC_CONSTRAINTS_PRESENT;
    // When no BOOLEAN comes first the cursor has not moved, and the same element is tried as the
    // INTEGER below. Content[0] needs no length check because DerPeek accepts only BOOLEANs of one
    // octet.
    if (DerNextUniversal(&c, DER_TAG_BOOLEAN, &e) && e.Content[0] == 0xFF) {
        r->BasicConstraints |= CERT_BASIC_CONSTRAINTS_CA;
    }
    if (!DerAtEnd(c)) {
        if (!DerNextUniversal(&c, DER_TAG_INTEGER, &e) || e.Length == 0) return false;
        r->BasicConstraints |= CERT_BASIC_CONSTRAINTS_PATH_LENGTH;
    }
    // Anything behind the path length is refused.
    return DerAtEnd(c);
}

// [3] { SEQUENCE OF SEQUENCE { OID, critical BOOLEAN TRUE optional, OCTET STRING } }
bool ReadExtensions(const DER_ELEMENT& outer, CERTIFICATE_RECORD* r) {
    DER_CURSOR c = DerContent(outer);
    DER_ELEMENT list;
    if (!DerNextUniversal(&c, DER_TAG_SEQUENCE, &list)) return false;
    DER_CURSOR items = DerContent(list);
    while (!DerAtEnd(items)) {
        DER_ELEMENT ext, oid, e;
        if (!DerNextUniversal(&items, DER_TAG_SEQUENCE, &ext)) return false;
        DER_CURSOR in = DerContent(ext);
        if (!ReadOid(&in, &oid)) return false;
        // An absent flag leaves the cursor on the OCTET STRING. A written-out FALSE fails, since
        // DER omits default values.
        if (DerNextUniversal(&in, DER_TAG_BOOLEAN, &e) && e.Content[0] != 0xFF) return false;
        if (!DerNextUniversal(&in, DER_TAG_OCTET_STRING, &e)) return false;
        // The OCTET STRING's content is itself DER, hence the second cursor. Other extensions pass
        // with their content unread.
        if (Is(oid, kKeyUsage) && !ReadKeyUsage(DerContent(e), r)) return false;
        if (Is(oid, kBasicConstraints) && !ReadBasicConstraints(DerContent(e), r)) return false;
    }
    return true;
}

bool ReadVersion(DER_CURSOR* c, CERTIFICATE_RECORD* r) {
    DER_ELEMENT e;
    r->Version = 0;
    // The version is optional, so the reader only peeks: without a context element the cursor
    // stays on the serial number and the certificate counts as v1.
    if (!DerPeek(*c, &e) || e.Class != DER_CLASS_CONTEXT) return true;
    DerNext(c, &e);
    DER_CURSOR in = DerContent(e);
    DER_ELEMENT v;
    if (e.Tag != 0 || !DerNextUniversal(&in, DER_TAG_INTEGER, &v) || v.Length != 1 ||
        v.Content[0] > 2) {
        return false;
    }
    r->Version = v.Content[0];
    return true;
}

bool ReadSerial(DER_CURSOR* c, CERTIFICATE_RECORD* r) {
    DER_ELEMENT e;
    if (!DerNextUniversal(c, DER_TAG_INTEGER, &e) || e.Length < 1 || e.Length > CERT_MAX_SERIAL) {
        return false;
    }
    // The size limit above applies before zeros are dropped. Content 00 8F is stored as the single
    // byte 8F, and a serial of zero ends with SerialLength 0.
    UINTN skip = 0;
    while (skip < e.Length && e.Content[skip] == 0) ++skip;
    r->SerialLength = e.Length - skip;
    CopyMem(r->Serial, e.Content + skip, r->SerialLength);
    return true;
}

// What may follow the public key in a v2 or v3 TBS: unique identifiers, the extensions (v3).
bool ReadTbsTail(DER_CURSOR c, CERTIFICATE_RECORD* r) {
    while (!DerAtEnd(c)) {
        DER_ELEMENT e;
        if (!DerNext(&c, &e) || e.Class != DER_CLASS_CONTEXT) return false;
        if (e.Tag == 1 || e.Tag == 2) continue;
        if (e.Tag != 3) return true;  // anything else ends the TBS
        // Version 2 means v3, so a v2 certificate with extensions fails.
        if (r->Version != 2 || !ReadExtensions(e, r)) return false;
    }
    return true;
}

// Moves c past the whole TBS to the outer signature algorithm, while the fields inside are read
// through separate cursors.
bool ReadTbs(CERT_POOL& pool, DER_CURSOR* c, CERTIFICATE_RECORD* r) {
    DER_ELEMENT tbs, validity, spki, key;
    if (!DerNextUniversal(c, DER_TAG_SEQUENCE, &tbs)) return false;
    DER_CURSOR in = DerContent(tbs);
    if (!ReadVersion(&in, r) || !ReadSerial(&in, r) || !ReadAlgorithmIdentifier(&in) ||
        !ReadName(pool, &in, &r->Issuer)) {
        return false;
    }
    if (!DerNextUniversal(&in, DER_TAG_SEQUENCE, &validity)) return false;
    DER_CURSOR times = DerContent(validity);
    if (!ReadTime(&times, &r->NotBefore) || !ReadTime(&times, &r->NotAfter)) return false;
    if (!ReadName(pool, &in, &r->Subject)) return false;
    if (!DerNextUniversal(&in, DER_TAG_SEQUENCE, &spki)) return false;
    DER_CURSOR k = DerContent(spki);
    if (!ReadAlgorithmIdentifier(&k) || !DerNextUniversal(&k, DER_TAG_BIT_STRING, &key) ||
        key.Length == 0) {
        return false;
    }
    r->TbsLength = tbs.Length;
    // A v1 certificate ends with the key; whatever follows inside its TBS is not read.
    return r->Version == 0 || ReadTbsTail(in, r);
}

bool Check(CERT_POOL& pool, const UINT8* data, UINTN length, CERTIFICATE_RECORD* r) {
    DER_CURSOR input{data, length};
    DER_ELEMENT cert, sig;
    if (!DerNextUniversal(&input, DER_TAG_SEQUENCE, &cert)) return false;
    DER_CURSOR c = DerContent(cert);
    // Must be taken before ReadTbs moves c.
    r->TbsOffset = static_cast<UINTN>(c.At - data);
    // The BIT STRING's first octet must be 0: a signature consists of whole bytes.
    if (!ReadTbs(pool, &c, r) || !ReadAlgorithmIdentifier(&c) ||
        !DerNextUniversal(&c, DER_TAG_BIT_STRING, &sig) || sig.Length == 0 ||
        sig.Content[0] != 0) {
        return false;
    }
    r->SignatureOffset = static_cast<UINTN>(sig.Content - data);
    r->SignatureLength = sig.Length;
    return true;
}

}  // namespace

bool ParseCertificate(CERT_POOL& pool, const UINT8* data, UINTN length,
                      CERTIFICATE_RECORD* record) {
    CertPoolReset(pool);
    bool ok = false;
    // CertPoolAllocate zeroes the record. The readers rely on that: the name counts start at 0,
    // and KeyUsage and BasicConstraints stay 0 when their extensions are absent.
    CERTIFICATE_RECORD* r =
        static_cast<CERTIFICATE_RECORD*>(CertPoolAllocate(pool, sizeof(CERTIFICATE_RECORD)));
    if (r != nullptr && data != nullptr) {
        ok = Check(pool, data, length, r);
        // Has to come before the reset, because r itself lies in the pool.
        if (ok && record != nullptr) *record = *r;
    }
    CertPoolReset(pool);
    return ok;
}

}  // namespace varsmm
// The record must fit one allocation, 255 * 128 = 32640 bytes; a larger one would get null and
// every certificate would fail.
static_assert(sizeof(varsmm::CERTIFICATE_RECORD) <= varsmm::CERT_POOL_MAX_UNITS * varsmm::CERT_POOL_UNIT);
