/*
 * Parses EFI signature lists, the format of the key variables: a header followed by equal-sized
 * signatures, each an owner GUID and its data. CheckSignatureLists vets a new payload,
 * AppendFilter reduces an append to the signatures not yet stored, and FirstSignature and
 * NextSignature hand keys to the signature check. All of them read headers with ReadHeader and
 * rely on ListShapeValid before stepping through a list, which keeps their offsets inside the
 * buffer.
 */
#include "varsmm/auth/signature_lists.h"

#include "varsmm/auth/auth_guids.h"
#include "varsmm/cert/certificate.h"
#include "varsmm/store/byte_io.h"

namespace varsmm {

namespace {

// Header, owner and at least one data byte, so a list without signatures is too short for
// CheckSignatureLists.
constexpr UINTN kMinListSize = SIGNATURE_LIST_HEADER_SIZE + SIGNATURE_OWNER_SIZE + 1;
constexpr UINT32 kAnySize = 0;

// Accepted signature types and the SignatureSize each fixes (kAnySize: any size).
struct SIGNATURE_TYPE {
    const EFI_GUID* Type;
    UINT32 SignatureSize;
};
constexpr SIGNATURE_TYPE kSignatureTypes[] = {
    {&EFI_CERT_X509_SHA256_GUID, 16 + 32 + 16},  // digest, time of revocation
    {&EFI_CERT_X509_SHA384_GUID, 16 + 48 + 16},
    {&EFI_CERT_X509_SHA512_GUID, 16 + 64 + 16},
    {&EFI_CERT_SHA256_GUID, 16 + 32},
    {&EFI_CERT_X509_GUID, kAnySize},
    {&EFI_CERT_RSA2048_GUID, 16 + 256},
    {&EFI_CERT_RSA2048_SHA256_GUID, 16 + 32},
    {&EFI_CERT_RSA2048_SHA1_GUID, 16 + 20},
    {&EFI_CERT_EXTERNAL_MANAGEMENT_GUID, 16 + 1},
};

const SIGNATURE_TYPE* FindType(const EFI_GUID& type) {
    for (const SIGNATURE_TYPE& t : kSignatureTypes) {
        if (SameGuid(*t.Type, type)) return &t;
    }
    return nullptr;
}

// One list header as read from the payload.
struct LIST_HEADER {
    EFI_GUID Type;
    UINT32 ListSize;
    UINT32 HeaderSize;
    UINT32 SignatureSize;
};

// Reads 28 bytes at p, so callers first check that a whole header is left.
LIST_HEADER ReadHeader(const UINT8* p) {
    return {GuidFromBytes(p), Read32(p + 16), Read32(p + 20), Read32(p + 24)};
}

// A list that tiles into signatures: header size 0, each signature holding its owner and
// data, the list inside the rest of the payload.
bool ListShapeValid(const LIST_HEADER& h, UINTN left) {
    // The order matters: the lower bound on ListSize keeps the subtraction from wrapping, and the
    // one on SignatureSize rules out a zero divisor. ListSize 124 with SignatureSize 48 passes, as
    // 124 - 28 = 96 is two signatures; 125 fails. A bare header passes too.
    return h.ListSize >= SIGNATURE_LIST_HEADER_SIZE && h.ListSize <= left && h.HeaderSize == 0 &&
           h.SignatureSize > SIGNATURE_OWNER_SIZE &&
           (h.ListSize - SIGNATURE_LIST_HEADER_SIZE) % h.SignatureSize == 0;
}

bool HoldsSignature(const UINT8* existing, UINTN existingSize, const LIST_HEADER& h,
                    const UINT8* signatureData) {
    UINTN at = 0;
    while (existingSize - at >= SIGNATURE_LIST_HEADER_SIZE) {
        LIST_HEADER e = ReadHeader(existing + at);
        // What follows a malformed list cannot be located, so the search ends and the signature
        // counts as new.
        if (!ListShapeValid(e, existingSize - at)) return false;
        if (SameGuid(e.Type, h.Type) && e.SignatureSize == h.SignatureSize) {
            for (UINTN s = at + SIGNATURE_LIST_HEADER_SIZE; s < at + e.ListSize;
                 s += e.SignatureSize) {
                // The owner is left out of the comparison: the same hash or certificate under
                // another owner is a duplicate.
                if (SameMem(existing + s + SIGNATURE_OWNER_SIZE, signatureData,
                            h.SignatureSize - SIGNATURE_OWNER_SIZE)) {
                    return true;
                }
            }
        }
        at += e.ListSize;
    }
    return false;
}

}  // namespace

// Returns EFI_SECURITY_VIOLATION when there is no list at all and EFI_INVALID_PARAMETER when a
// list is bad. In the second case *count holds the lists accepted before it and *used stays 0.
EFI_STATUS CheckSignatureLists(CERT_POOL& pool, const UINT8* data, UINTN size, UINTN* count,
                               UINTN* used) {
    *count = 0;
    *used = 0;
    if (data == nullptr || size > SIGNATURE_LISTS_MAX_SIZE) return EFI_SECURITY_VIOLATION;
    UINTN at = 0;
    while (size - at >= SIGNATURE_LIST_HEADER_SIZE) {
        LIST_HEADER h = ReadHeader(data + at);
        if (h.ListSize > size - at) break;  // cannot be another list: trailing bytes
        const SIGNATURE_TYPE* type = FindType(h.Type);
        if (type == nullptr || h.ListSize < kMinListSize || h.ListSize > SIGNATURE_LISTS_MAX_SIZE ||
            !ListShapeValid(h, size - at) ||
            (type->SignatureSize != kAnySize && h.SignatureSize != type->SignatureSize)) {
            return EFI_INVALID_PARAMETER;
        }
        // The type table fixes no size for certificates, so the content is checked by parsing it;
        // its length is SignatureSize less the owner.
        if (SameGuid(h.Type, EFI_CERT_X509_GUID)) {
            const UINT8* cert = data + at + SIGNATURE_LIST_HEADER_SIZE + SIGNATURE_OWNER_SIZE;
            if (!ParseCertificate(pool, cert, h.SignatureSize - SIGNATURE_OWNER_SIZE)) {
                return EFI_INVALID_PARAMETER;
            }
        }
        at += h.ListSize;
        ++*count;
    }
    if (*count == 0) return EFI_SECURITY_VIOLATION;
    *used = at;
    return EFI_SUCCESS;
}

// The output never outgrows the input, so size bytes at out are enough. Signatures are compared
// with existing, not with each other, and a null existing keeps them all.
EFI_STATUS AppendFilter(const UINT8* data, UINTN size, const UINT8* existing, UINTN existingSize,
                        UINT8* out, UINTN* outSize) {
    UINTN in = 0, written = 0;
    while (size - in >= SIGNATURE_LIST_HEADER_SIZE) {
        LIST_HEADER h = ReadHeader(data + in);
        if (!ListShapeValid(h, size - in)) break;
        UINTN start = written;
        // Room for the header is set aside now and filled in once the number of kept signatures is
        // known.
        written += SIGNATURE_LIST_HEADER_SIZE;
        for (UINTN s = in + SIGNATURE_LIST_HEADER_SIZE; s < in + h.ListSize; s += h.SignatureSize) {
            if (existing != nullptr &&
                HoldsSignature(existing, existingSize, h, data + s + SIGNATURE_OWNER_SIZE)) {
                continue;
            }
            CopyMem(out + written, data + s, h.SignatureSize);
            written += h.SignatureSize;
        }
        if (written == start + SIGNATURE_LIST_HEADER_SIZE) {
            written = start;  // every signature was already there: the list goes
        } else {
            CopyMem(out + start, data + in, SIGNATURE_LIST_HEADER_SIZE);
            // ListSize, at offset 16, must match what was kept: three 48-byte signatures make 172
            // bytes, and with one dropped the list shrinks to 124.
            Write32(out + start + 16, static_cast<UINT32>(written - start));
        }
        in += h.ListSize;
    }
    *outSize = written;
    // Input without any well-formed list ends here as well, with *outSize 0.
    return written == 0 ? EFI_ALREADY_STARTED : EFI_SUCCESS;
}

bool FirstSignature(const UINT8* data, UINTN size, EFI_GUID* type, const UINT8** signature,
                    UINTN* signatureSize) {
    if (data == nullptr || size < SIGNATURE_LIST_HEADER_SIZE) return false;
    LIST_HEADER h = ReadHeader(data);
    // A bare header has a valid shape but no signature to point at.
    if (!ListShapeValid(h, size) || h.ListSize == SIGNATURE_LIST_HEADER_SIZE) return false;
    *type = h.Type;
    *signature = data + SIGNATURE_LIST_HEADER_SIZE + SIGNATURE_OWNER_SIZE;
    *signatureSize = h.SignatureSize - SIGNATURE_OWNER_SIZE;
    return true;
}

}  // namespace varsmm

namespace varsmm {

// Start with a zeroed walk that has Data and Size set; the position is kept in it between calls.
// The returned pointers lead into the walked data.
bool NextSignature(SIGNATURE_WALK& walk, EFI_GUID* type, const UINT8** signature,
                   UINTN* signatureSize) {
    while (walk.Data != nullptr && walk.Size - walk.List >= SIGNATURE_LIST_HEADER_SIZE) {
        LIST_HEADER h = ReadHeader(walk.Data + walk.List);
        if (!ListShapeValid(h, walk.Size - walk.List)) return false;
        // Zero means the list has not been entered yet; it cannot be a real position, as
        // signatures start after a header.
        if (walk.Next == 0) walk.Next = walk.List + SIGNATURE_LIST_HEADER_SIZE;
        // For a list at 0 with ListSize 124 and SignatureSize 48, Next runs 28, 76, 124; the last
        // equals the end, so the walk moves to the list at 124. A list without signatures is
        // passed over the same way.
        if (walk.Next < walk.List + h.ListSize) {
            *type = h.Type;
            *signature = walk.Data + walk.Next + SIGNATURE_OWNER_SIZE;
            *signatureSize = h.SignatureSize - SIGNATURE_OWNER_SIZE;
            walk.Next += h.SignatureSize;
            return true;
        }
        walk.List += h.ListSize;
        walk.Next = 0;
    }
    return false;
}

}  // namespace varsmm
