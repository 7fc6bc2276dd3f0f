/*
 * Decides whether a variable write may go ahead under the authentication rules and strips the
 * authentication descriptor from it. AuthenticateVariable merges the request's authentication bits
 * with those stored for the variable, lets plain writes through, and sends the rest to the
 * time-based or count-based check. Each check validates the descriptor's lengths before reading
 * further, refuses replays, verifies the signature where required, then narrows the caller's write
 * to the bare payload and attaches the data to store with it. Key variables written by the
 * time-based path also pass signature-list checks, which can replace the payload with a filtered
 * copy in a scratch buffer.
 */
#include "varsmm/auth/authenticate.h"

#include "varsmm/auth/auth_guids.h"
#include "varsmm/auth/signature_check.h"
#include "varsmm/auth/signature_lists.h"
#include "varsmm/auth/variable_kind.h"
#include "varsmm/cert/calendar.h"
#include "varsmm/store/byte_io.h"

namespace varsmm {

namespace {

constexpr UINT32 kCountBased = EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS;
constexpr UINT32 kTimeBased = EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
constexpr UINT16 kWinCertTypeGuid = 0x0EF1;
constexpr UINTN kEfiTimeSize = 16;
constexpr UINTN kWinCertGuidHeader = 24;  // dwLength, wRevision, wCertificateType, CertType
constexpr UINTN kMinDescriptor = kEfiTimeSize + kWinCertGuidHeader;
constexpr UINTN kCountDescriptor = 560;  // count, header, HashType, key, signature
constexpr UINTN kRsaSize = 256;

// Everything one request's check works with.
struct AUTH_REQUEST {
    VARSMM_DRIVER& D;
    // The caller's own request, edited in place: after success Data and Size describe the payload
    // without its descriptor.
    VARIABLE_WRITE& W;
    const VARIABLE_REF& Active;
    bool Exists;
    NVAR_AUTH_INFO Stored;  // zero when the variable has none
    UINT32 Attributes;      // the request's and the variable's authentication bits
    NVAR_AUTH_INFO* Info;
};

bool IsAppend(UINT32 attributes) { return (attributes & EFI_VARIABLE_APPEND_WRITE) != 0; }

bool AllZero(const UINT8* p, UINTN n) {
    for (UINTN i = 0; i < n; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// PK exists with authentication data: user, audit or deployed mode rather than setup mode.
bool PkEnrolled(VARSMM_DRIVER& d) {
    VARIABLE_REF first{}, active{};
    return FindVariable(d.Store, u"PK", EFI_GLOBAL_VARIABLE_GUID, &first, &active) ==
               EFI_SUCCESS &&
           active.Store != nullptr && (RecordAttributes(active.Head) & NVAR_AUTH_WRITE) != 0;
}

EFI_STATUS CheckTimeStamp(AUTH_REQUEST& r, const UINT8* time, UINT64* value) {
    bool append = IsAppend(r.W.Attributes);
    UINT64 seconds = 0;
    if (!EfiTimeToSeconds(time, &seconds)) {
        // A date that does not convert is tolerated if its seven bytes are zero, and then counts
        // as 0. That can serve for a new variable, but for an existing one 0 never exceeds the
        // stored value and is refused below.
        if (!AllZero(time, 7) && !append) return EFI_SECURITY_VIOLATION;
        seconds = 0;
    }
    // An append may carry an older time, but the stored time never moves back: stored 500 with a
    // request of 300 keeps 500, while 700 raises it to 700.
    if (append) {
        *value = seconds > r.Stored.Value ? seconds : r.Stored.Value;
        return EFI_SUCCESS;
    }
    // Pad1, Nanosecond, TimeZone, Daylight, Pad2.
    if (!AllZero(time + 7, 9)) return EFI_SECURITY_VIOLATION;
    // Equality is refused too, so the same signed request cannot be replayed over the variable it
    // wrote.
    if (r.Exists && seconds <= r.Stored.Value) return EFI_SECURITY_VIOLATION;
    *value = seconds;
    return EFI_SUCCESS;
}

// The payload rules of PK, KEK and the image-security databases.
EFI_STATUS CheckKeyPayload(AUTH_REQUEST& r, AUTH_VARIABLE_KIND kind, bool timeChanged) {
    VARIABLE_WRITE& w = r.W;
    const UINT8* payload = static_cast<const UINT8*>(w.Data);
    UINTN lists = 0, used = 0;
    EFI_STATUS s = CheckSignatureLists(r.D.SecureBoot.CertPool, payload, w.Size, &lists, &used);
    if (s != EFI_SUCCESS) return s;
    w.Size = used;  // bytes after the last list are not stored
    if (kind == AUTH_KIND_PK && (lists > 1 || IsAppend(w.Attributes))) {
        return EFI_INVALID_PARAMETER;
    }
    if (!IsAppend(w.Attributes) || !r.Exists) return EFI_SUCCESS;
    const UINT8* existing = nullptr;
    UINTN existingSize = 0;
    if (!RecordData(r.Active.Last, &existing, &existingSize)) return EFI_SUCCESS;
    // The filtered list is built in the driver's shared scratch buffer, and the write is pointed
    // at it below, so that buffer must stay untouched until the write has been stored.
    if (r.D.SecureBoot.Scratch == nullptr || w.Size > AUTH_SCRATCH_SIZE) {
        return EFI_OUT_OF_RESOURCES;
    }
    UINTN left = 0;
    s = AppendFilter(payload, w.Size, existing, existingSize, r.D.SecureBoot.Scratch, &left);
    w.Data = r.D.SecureBoot.Scratch;
    w.Size = left;
    // When the filter reports EFI_ALREADY_STARTED, a later timestamp still has to be recorded, so
    // the write continues; with an unchanged time the status goes back to the caller.
    if (s == EFI_ALREADY_STARTED) return timeChanged ? EFI_SUCCESS : EFI_ALREADY_STARTED;
    return s;
}

EFI_STATUS TimeBasedCheck(AUTH_REQUEST& r) {
    VARIABLE_WRITE& w = r.W;
    VARSMM_DRIVER& d = r.D;
    if ((r.Attributes & kTimeBased) == 0) return EFI_INVALID_PARAMETER;
    const UINT8* data = static_cast<const UINT8*>(w.Data);
    if (w.Size < kMinDescriptor) return EFI_SECURITY_VIOLATION;
    UINT32 certLength = Read32(data + kEfiTimeSize);
    // The length comes from the request. The size check above keeps the subtraction from wrapping,
    // and the lower bound does the same for the signature length computed later. With Size 1000,
    // certLength may be 24 to 984, and 984 leaves an empty payload.
    if (certLength > w.Size - kEfiTimeSize || certLength < kWinCertGuidHeader ||
        Read16(data + kEfiTimeSize + 6) != kWinCertTypeGuid ||
        !SameGuid(GuidFromBytes(data + kEfiTimeSize + 8), EFI_CERT_TYPE_PKCS7_GUID)) {
        return EFI_SECURITY_VIOLATION;
    }
    UINTN descriptor = kEfiTimeSize + certLength;
    bool keyManagement = KeyManagementAllowed(d);
    // An empty payload for an existing variable, while key management is allowed, skips both the
    // timestamp check and the signature.
    bool keyManagerDeletes = keyManagement && r.Exists && w.Size == descriptor;

    UINT64 value = r.Stored.Value;
    if (!keyManagerDeletes) {
        EFI_STATUS s = CheckTimeStamp(r, data, &value);
        if (s != EFI_SUCCESS) return s;
    }
    AUTH_VARIABLE_KIND kind = AuthVariableKind(w.Name, w.Guid);
    bool key = IsKeyVariableKind(kind);
    if (key && (w.Attributes & EFI_VARIABLE_NON_VOLATILE) == 0) return EFI_INVALID_PARAMETER;
    // Key variables are verified once a PK is enrolled, except while key management is allowed.
    // Other variables are verified unless this is the key manager's delete.
    bool verify = key ? (PkEnrolled(d) && !keyManagement) : !keyManagerDeletes;

    *r.Info = NVAR_AUTH_INFO{};
    r.Info->ExtAttributes = kTimeBased;
    r.Info->Value = value;
    // Carries the signer's identity forward for paths that do not compute a new one; otherwise the
    // stored digest would be lost.
    if (r.Exists) CopyMem(r.Info->KeyDigest, r.Stored.KeyDigest, 32);
    const UINT8* payload = data + descriptor;
    UINTN payloadSize = w.Size - descriptor;
    if (verify) {
        const SIGNED_CONTENT content{w.Name, &w.Guid, w.Attributes, data, payload, payloadSize};
        UINT8 identity[32];
        EFI_STATUS s = VerifyTimeBasedSignature(d, kind, content, data + kMinDescriptor,
                                                certLength - kWinCertGuidHeader, identity);
        if (s != EFI_SUCCESS) return s;
        if (kind == AUTH_KIND_SIGNER) {
            // The first accepted write ties the variable to its signer's identity, and later
            // verified writes must produce the same 32 bytes.
            if (r.Exists && !SameMem(identity, r.Stored.KeyDigest, 32)) {
                return EFI_SECURITY_VIOLATION;
            }
            CopyMem(r.Info->KeyDigest, identity, 32);
        }
    }
    w.Data = payload;
    w.Size = payloadSize;
    w.Auth = r.Info;
    if (payloadSize == 0 || !key || kind == AUTH_KIND_OS_RECOVERY) return EFI_SUCCESS;
    return CheckKeyPayload(r, kind, value != r.Stored.Value);
}

EFI_STATUS CountBasedCheck(AUTH_REQUEST& r) {
    VARIABLE_WRITE& w = r.W;
    if ((r.Attributes & kCountBased) == 0) return EFI_INVALID_PARAMETER;
    const UINT8* data = static_cast<const UINT8*>(w.Data);
    // The 40-byte minimum is tested first because the type and GUID reads reach byte 31. The full
    // descriptor is 8 + 24 + 16 + 256 + 256 = 560 bytes, which puts the key at offset 48.
    if (w.Size < kMinDescriptor || Read16(data + 14) != kWinCertTypeGuid ||
        !SameGuid(GuidFromBytes(data + 16), EFI_CERT_TYPE_RSA2048_SHA256_GUID) ||
        w.Size < kCountDescriptor) {
        return EFI_SECURITY_VIOLATION;
    }
    if (IsKeyVariableKind(AuthVariableKind(w.Name, w.Guid))) return EFI_INVALID_PARAMETER;
    UINT64 count = Read64(data);
    UINT64 value = count;
    if (IsAppend(w.Attributes)) {
        if (r.Exists && count < r.Stored.Value) value = r.Stored.Value;
    } else if (r.Exists && count <= r.Stored.Value) {
        return EFI_SECURITY_VIOLATION;
    }
    const UINT8* key = data + 48;
    const UINT8* signature = key + kRsaSize;
    // The payload is hashed first and the 8-byte count after it, so the signature covers both;
    // reversing them would give another digest.
    const VOID* chunks[] = {data + kCountDescriptor, data};
    const UINTN sizes[] = {w.Size - kCountDescriptor, 8};
    UINT8 digest[32];
    if (!Sha256(r.D, 2, chunks, sizes, digest)) return EFI_SECURITY_VIOLATION;
    const CRYPTO_DESCRIPTOR keyDesc{EFI_CERT_RSA2048_GUID, kRsaSize, 0, key};
    const CRYPTO_DESCRIPTOR hashDesc{EFI_HASH_ALGORITHM_SHA256_GUID, 32, 0, digest};
    CRYPTO_SERVICE_PROTOCOL* c = r.D.SecureBoot.Crypto;
    if (c->CryptoVerify(c, &keyDesc, &hashDesc, signature, kRsaSize, 1) != EFI_SUCCESS) {
        return EFI_SECURITY_VIOLATION;
    }
    const VOID* keyChunk[] = {key};
    const UINTN keySize[] = {kRsaSize};
    UINT8 keyDigest[32];
    if (!Sha256(r.D, 1, keyChunk, keySize, keyDigest)) return EFI_SECURITY_VIOLATION;
    // A valid signature alone is not enough: the key arrives inside the request, so it must also
    // hash to the digest stored for the existing variable.
    if (r.Exists && !SameMem(keyDigest, r.Stored.KeyDigest, 32)) return EFI_SECURITY_VIOLATION;
    *r.Info = NVAR_AUTH_INFO{};
    r.Info->ExtAttributes = kCountBased;
    r.Info->Value = value;
    CopyMem(r.Info->KeyDigest, keyDigest, 32);
    w.Data = data + kCountDescriptor;
    w.Size -= kCountDescriptor;
    w.Auth = r.Info;
    return EFI_SUCCESS;
}

}  // namespace

bool EfiTimeToSeconds(const UINT8* time, UINT64* seconds) {
    // Uses the first 7 of the 16 bytes: a 2-byte year, then month, day, hour, minute and second.
    // The rest is left to CheckTimeStamp.
    const CALENDAR_TIME t{Read16(time), time[2], time[3], time[4], time[5], time[6]};
    return CalendarToSeconds(t, seconds);
}

EFI_STATUS AuthenticateVariable(VARSMM_DRIVER& d, VARIABLE_WRITE& write, const VARIABLE_REF& active,
                                NVAR_AUTH_INFO* info) {
    UINT32 a = write.Attributes;
    AUTH_REQUEST r{d, write, active, active.Store != nullptr, {}, 0, info};
    if (r.Exists) (void)VariableAuthInfo(active.Head, active.Last, &r.Stored);
    UINT32 b = r.Stored.ExtAttributes & (kCountBased | kTimeBased);
    if (a & kCountBased) return EFI_UNSUPPORTED;  // count-based writes are not accepted
    if (((a | b) & (kCountBased | kTimeBased)) == 0) return EFI_SUCCESS;
    if ((a & kCountBased) && (a & kTimeBased)) return EFI_INVALID_PARAMETER;
    // A request with attributes must repeat the stored authentication type: stored 0x20 refuses
    // 0x07 but accepts 0x27. Attributes of 0 pass here and are still authenticated through the
    // stored bits.
    if (b != 0 && a != 0 && (a & b) == 0) return EFI_SECURITY_VIOLATION;
    // Deleting an authenticated variable still takes a descriptor, with nothing after it, so an
    // empty buffer is refused.
    if (write.Size == 0 || write.Data == nullptr) return EFI_SECURITY_VIOLATION;
    if (d.SecureBoot.Crypto == nullptr) return EFI_UNSUPPORTED;
    r.Attributes = a | b;
    // Since count-based requests are refused above, CountBasedCheck is reached just when the
    // stored variable is count-based and the request's attributes are 0.
    return (r.Attributes & kTimeBased) ? TimeBasedCheck(r) : CountBasedCheck(r);
}

}  // namespace varsmm
