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

constexpr UINT32 SignatureOf(UINTN dataSize) {
    return static_cast<UINT32>(SIGNATURE_OWNER_SIZE + dataSize);
}

// Accepted signature types and the SignatureSize each fixes (kAnySize: any size).
struct SIGNATURE_TYPE {
    const EFI_GUID* Type;
    UINT32 SignatureSize;
};
constexpr SIGNATURE_TYPE kSignatureTypes[] = {
    // a certificate's digest and the time of its revocation
    {&EFI_CERT_X509_SHA256_GUID, SignatureOf(SHA256_DIGEST_SIZE + EFI_TIME_SIZE)},
    {&EFI_CERT_X509_SHA384_GUID, SignatureOf(SHA384_DIGEST_SIZE + EFI_TIME_SIZE)},
    {&EFI_CERT_X509_SHA512_GUID, SignatureOf(SHA512_DIGEST_SIZE + EFI_TIME_SIZE)},
    {&EFI_CERT_SHA256_GUID, SignatureOf(SHA256_DIGEST_SIZE)},
    {&EFI_CERT_X509_GUID, kAnySize},
    {&EFI_CERT_RSA2048_GUID, SignatureOf(RSA2048_SIZE)},
    {&EFI_CERT_RSA2048_SHA256_GUID, SignatureOf(SHA256_DIGEST_SIZE)},
    {&EFI_CERT_RSA2048_SHA1_GUID, SignatureOf(SHA1_DIGEST_SIZE)},
    {&EFI_CERT_EXTERNAL_MANAGEMENT_GUID, SignatureOf(1)},
};

const SIGNATURE_TYPE* FindType(const EFI_GUID& type) {
    for (const SIGNATURE_TYPE& t : kSignatureTypes) {
        if (SameGuid(*t.Type, type)) return &t;
    }
    return nullptr;
}

SIGNATURE_LIST ReadList(const UINT8* data, UINTN at) {
    const UINT8* p = data + at;
    return {at, GuidFromBytes(p + SIGNATURE_LIST_OFFSET_TYPE),
            Read32(p + SIGNATURE_LIST_OFFSET_LIST_SIZE),
            Read32(p + SIGNATURE_LIST_OFFSET_HEADER_SIZE),
            Read32(p + SIGNATURE_LIST_OFFSET_SIGNATURE_SIZE)};
}

bool TilesIntoSignatures(const SIGNATURE_LIST& l) {
    return l.ListSize >= SIGNATURE_LIST_HEADER_SIZE && l.HeaderSize == 0 &&
           l.SignatureSize > SIGNATURE_OWNER_SIZE &&
           (l.ListSize - SIGNATURE_LIST_HEADER_SIZE) % l.SignatureSize == 0;
}

// A list's own rules beyond tiling: a known type, its size within bounds, the signature size
// the type fixes, and for X.509 a first certificate that passes the structure check.
bool ListAccepted(CERT_POOL& pool, SIGNATURE_WALK& walk, const SIGNATURE_LIST& l) {
    const SIGNATURE_TYPE* type = FindType(l.Type);
    if (type == nullptr || l.ListSize < kMinListSize || l.ListSize > SIGNATURE_LISTS_MAX_SIZE ||
        (type->SignatureSize != kAnySize && l.SignatureSize != type->SignatureSize)) {
        return false;
    }
    if (!SameGuid(l.Type, EFI_CERT_X509_GUID)) return true;
    SIGNATURE_ENTRY first;
    return NextSignature(walk, &first) && ParseCertificate(pool, first.Data, first.DataSize);
}

bool HoldsSignature(const UINT8* existing, UINTN existingSize, const SIGNATURE_ENTRY& e) {
    SIGNATURE_WALK walk = SignatureWalk(existing, existingSize);
    SIGNATURE_ENTRY old;
    while (NextSignature(walk, &old)) {
        if (SameGuid(old.List.Type, e.List.Type) &&
            old.List.SignatureSize == e.List.SignatureSize &&
            SameMem(old.Data, e.Data, e.DataSize)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool NextSignatureList(SIGNATURE_WALK& walk, SIGNATURE_LIST* list) {
    if (walk.End != SIGNATURE_WALK_GOING) return false;
    if (walk.Data == nullptr || walk.Size - walk.At < SIGNATURE_LIST_HEADER_SIZE) {
        walk.End = SIGNATURE_WALK_DONE;
        return false;
    }
    SIGNATURE_LIST l = ReadList(walk.Data, walk.At);
    if (l.ListSize > walk.Size - walk.At) {
        walk.End = SIGNATURE_WALK_CUT_SHORT;
        return false;
    }
    if (!TilesIntoSignatures(l)) {
        walk.End = SIGNATURE_WALK_MALFORMED;
        return false;
    }
    walk.List = l;
    walk.Next = walk.At + SIGNATURE_LIST_HEADER_SIZE;
    walk.At += l.ListSize;
    *list = l;
    return true;
}

bool NextSignature(SIGNATURE_WALK& walk, SIGNATURE_ENTRY* entry) {
    SIGNATURE_LIST list;
    while (walk.Next >= walk.List.Offset + walk.List.ListSize) {
        if (!NextSignatureList(walk, &list)) return false;
    }
    entry->List = walk.List;
    entry->Signature = walk.Data + walk.Next;
    entry->Data = entry->Signature + SIGNATURE_OWNER_SIZE;
    entry->DataSize = walk.List.SignatureSize - SIGNATURE_OWNER_SIZE;
    walk.Next += walk.List.SignatureSize;
    return true;
}

EFI_STATUS CheckSignatureLists(CERT_POOL& pool, const UINT8* data, UINTN size, UINTN* count,
                               UINTN* used) {
    *count = 0;
    *used = 0;
    if (data == nullptr || size > SIGNATURE_LISTS_MAX_SIZE) return EFI_SECURITY_VIOLATION;
    SIGNATURE_WALK walk = SignatureWalk(data, size);
    SIGNATURE_LIST list;
    while (NextSignatureList(walk, &list)) {
        if (!ListAccepted(pool, walk, list)) return EFI_INVALID_PARAMETER;
        ++*count;
    }
    if (walk.End == SIGNATURE_WALK_MALFORMED) return EFI_INVALID_PARAMETER;
    // A payload that ends inside a list is refused whole, as one ending inside its first list
    // holds no list: storing the lists before it would report a partial write as done.
    if (walk.End == SIGNATURE_WALK_CUT_SHORT || *count == 0) return EFI_SECURITY_VIOLATION;
    *used = walk.At;
    return EFI_SUCCESS;
}

EFI_STATUS AppendFilter(const UINT8* data, UINTN size, const UINT8* existing, UINTN existingSize,
                        UINT8* out, UINTN* outSize) {
    UINTN written = 0;
    UINTN listOut = 0;  // where the list being copied starts in out
    bool open = false;
    SIGNATURE_LIST current{};
    auto closeList = [&] {
        if (!open) return;
        CopyMem(out + listOut, data + current.Offset, SIGNATURE_LIST_HEADER_SIZE);
        Write32(out + listOut + SIGNATURE_LIST_OFFSET_LIST_SIZE,
                static_cast<UINT32>(written - listOut));
        open = false;
    };
    SIGNATURE_WALK walk = SignatureWalk(data, size);
    SIGNATURE_ENTRY e;
    while (NextSignature(walk, &e)) {
        if (existing != nullptr && HoldsSignature(existing, existingSize, e)) continue;
        // A list goes out only with a signature the existing lists lack.
        if (!open || e.List.Offset != current.Offset) {
            closeList();
            current = e.List;
            listOut = written;
            written += SIGNATURE_LIST_HEADER_SIZE;
            open = true;
        }
        CopyMem(out + written, e.Signature, e.List.SignatureSize);
        written += e.List.SignatureSize;
    }
    closeList();
    *outSize = written;
    return written == 0 ? EFI_ALREADY_STARTED : EFI_SUCCESS;
}

bool FirstSignature(const UINT8* data, UINTN size, SIGNATURE_ENTRY* entry) {
    SIGNATURE_WALK walk = SignatureWalk(data, size);
    return NextSignature(walk, entry) && entry->List.Offset == 0;
}

}  // namespace varsmm
