#include "varsmm/auth/authenticate.h"

#include "uefi/authenticated_variable.h"
#include "varsmm/auth/auth_guids.h"
#include "varsmm/auth/secure_boot_state.h"
#include "varsmm/auth/signature_check.h"
#include "varsmm/auth/signature_lists.h"
#include "varsmm/auth/variable_kind.h"
#include "varsmm/cert/calendar.h"
#include "varsmm/store/byte_io.h"

namespace varsmm {

namespace {

constexpr UINT32 kCountBased = EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS;
constexpr UINT32 kTimeBased = EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
static_assert(sizeof(NVAR_AUTH_INFO{}.KeyDigest) == SHA256_DIGEST_SIZE);

// Everything one request's check works with.
struct AUTH_REQUEST {
    VARSMM_DRIVER& D;
    VARIABLE_WRITE& W;
    const VARIABLE_REF& Active;
    bool Exists;
    NVAR_AUTH_INFO Stored;  // zero when the variable has none
    NVAR_AUTH_INFO* Info;
};

bool IsAppend(UINT32 attributes) { return (attributes & EFI_VARIABLE_APPEND_WRITE) != 0; }

bool AllZero(const UINT8* p, UINTN n) {
    for (UINTN i = 0; i < n; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

EFI_STATUS CheckTimeStamp(AUTH_REQUEST& r, const UINT8* time, UINT64* value) {
    bool append = IsAppend(r.W.Attributes);
    UINT64 seconds = 0;
    if (!EfiTimeToSeconds(time, &seconds)) {
        if (!AllZero(time, EFI_TIME_OFFSET_PAD1) && !append) return EFI_SECURITY_VIOLATION;
        seconds = 0;
    }
    if (append) {
        *value = seconds > r.Stored.Value ? seconds : r.Stored.Value;
        return EFI_SUCCESS;
    }
    // Pad1, Nanosecond, TimeZone, Daylight, Pad2.
    if (!AllZero(time + EFI_TIME_OFFSET_PAD1, EFI_TIME_SIZE - EFI_TIME_OFFSET_PAD1)) {
        return EFI_SECURITY_VIOLATION;
    }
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
    const UINT8* data = static_cast<const UINT8*>(w.Data);
    if (w.Size < AUTH2_MIN_SIZE) return EFI_SECURITY_VIOLATION;
    const UINT8* cert = data + AUTH2_OFFSET_AUTH_INFO;
    UINT32 certLength = Read32(cert + WIN_CERT_OFFSET_LENGTH);
    if (certLength > w.Size - AUTH2_OFFSET_AUTH_INFO ||
        certLength < WIN_CERT_UEFI_GUID_HEADER_SIZE ||
        Read16(cert + WIN_CERT_OFFSET_TYPE) != WIN_CERT_TYPE_EFI_GUID ||
        !SameGuid(GuidFromBytes(cert + WIN_CERT_OFFSET_CERT_TYPE), EFI_CERT_TYPE_PKCS7_GUID)) {
        return EFI_SECURITY_VIOLATION;
    }
    UINTN descriptor = AUTH2_OFFSET_AUTH_INFO + certLength;
    bool keyManagement = KeyManagementAllowed(d);
    bool keyManagerDeletes = keyManagement && r.Exists && w.Size == descriptor;

    UINT64 value = r.Stored.Value;
    if (!keyManagerDeletes) {
        EFI_STATUS s = CheckTimeStamp(r, data + AUTH2_OFFSET_TIME_STAMP, &value);
        if (s != EFI_SUCCESS) return s;
    }
    AUTH_VARIABLE_KIND kind = AuthVariableKind(w.Name, w.Guid);
    bool key = IsKeyVariableKind(kind);
    if (key && (w.Attributes & EFI_VARIABLE_NON_VOLATILE) == 0) return EFI_INVALID_PARAMETER;
    bool verify = key ? (PkEnrolled(d) && !keyManagement) : !keyManagerDeletes;

    *r.Info = NVAR_AUTH_INFO{};
    r.Info->ExtAttributes = kTimeBased;
    r.Info->Value = value;
    if (r.Exists) CopyMem(r.Info->KeyDigest, r.Stored.KeyDigest, SHA256_DIGEST_SIZE);
    const UINT8* payload = data + descriptor;
    UINTN payloadSize = w.Size - descriptor;
    if (verify) {
        const SIGNED_CONTENT content{
            w.Name, &w.Guid, w.Attributes, data + AUTH2_OFFSET_TIME_STAMP, payload, payloadSize};
        UINT8 identity[SHA256_DIGEST_SIZE];
        EFI_STATUS s =
            VerifyTimeBasedSignature(d, kind, content, data + AUTH2_OFFSET_CERT_DATA,
                                     certLength - WIN_CERT_UEFI_GUID_HEADER_SIZE, identity);
        if (s != EFI_SUCCESS) return s;
        if (kind == AUTH_KIND_SIGNER) {
            if (r.Exists && !SameMem(identity, r.Stored.KeyDigest, SHA256_DIGEST_SIZE)) {
                return EFI_SECURITY_VIOLATION;
            }
            CopyMem(r.Info->KeyDigest, identity, SHA256_DIGEST_SIZE);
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
    const UINT8* data = static_cast<const UINT8*>(w.Data);
    const UINT8* cert = data + AUTH_OFFSET_AUTH_INFO;
    if (w.Size < AUTH_SIZE || Read16(cert + WIN_CERT_OFFSET_TYPE) != WIN_CERT_TYPE_EFI_GUID ||
        !SameGuid(GuidFromBytes(cert + WIN_CERT_OFFSET_CERT_TYPE),
                  EFI_CERT_TYPE_RSA2048_SHA256_GUID)) {
        return EFI_SECURITY_VIOLATION;
    }
    if (IsKeyVariableKind(AuthVariableKind(w.Name, w.Guid))) return EFI_INVALID_PARAMETER;
    UINT64 count = Read64(data + AUTH_OFFSET_MONOTONIC_COUNT);
    if (r.Exists && count <= r.Stored.Value) return EFI_SECURITY_VIOLATION;
    const UINT8* key = data + AUTH_OFFSET_PUBLIC_KEY;
    const UINT8* signature = data + AUTH_OFFSET_SIGNATURE;
    const VOID* chunks[] = {data + AUTH_SIZE, data + AUTH_OFFSET_MONOTONIC_COUNT};
    const UINTN sizes[] = {w.Size - AUTH_SIZE, sizeof count};
    UINT8 digest[SHA256_DIGEST_SIZE];
    if (!Sha256(r.D, 2, chunks, sizes, digest)) return EFI_SECURITY_VIOLATION;
    const CRYPTO_DESCRIPTOR keyDesc{EFI_CERT_RSA2048_GUID, static_cast<UINT32>(RSA2048_SIZE), 0,
                                    key};
    const CRYPTO_DESCRIPTOR hashDesc{EFI_HASH_ALGORITHM_SHA256_GUID,
                                     static_cast<UINT32>(SHA256_DIGEST_SIZE), 0, digest};
    CRYPTO_SERVICE_PROTOCOL* c = r.D.SecureBoot.Crypto;
    if (c->CryptoVerify(c, &keyDesc, &hashDesc, signature, RSA2048_SIZE, 1) != EFI_SUCCESS) {
        return EFI_SECURITY_VIOLATION;
    }
    const VOID* keyChunk[] = {key};
    const UINTN keySize[] = {RSA2048_SIZE};
    UINT8 keyDigest[SHA256_DIGEST_SIZE];
    if (!Sha256(r.D, 1, keyChunk, keySize, keyDigest)) return EFI_SECURITY_VIOLATION;
    if (r.Exists && !SameMem(keyDigest, r.Stored.KeyDigest, SHA256_DIGEST_SIZE)) {
        return EFI_SECURITY_VIOLATION;
    }
    *r.Info = NVAR_AUTH_INFO{};
    r.Info->ExtAttributes = kCountBased;
    r.Info->Value = count;
    CopyMem(r.Info->KeyDigest, keyDigest, SHA256_DIGEST_SIZE);
    w.Data = data + AUTH_SIZE;
    w.Size -= AUTH_SIZE;
    w.Auth = r.Info;
    return EFI_SUCCESS;
}

}  // namespace

bool EfiTimeToSeconds(const UINT8* time, UINT64* seconds) {
    const CALENDAR_TIME t{Read16(time + EFI_TIME_OFFSET_YEAR), time[EFI_TIME_OFFSET_MONTH],
                          time[EFI_TIME_OFFSET_DAY],           time[EFI_TIME_OFFSET_HOUR],
                          time[EFI_TIME_OFFSET_MINUTE],        time[EFI_TIME_OFFSET_SECOND]};
    return CalendarToSeconds(t, seconds);
}

EFI_STATUS AuthenticateVariable(VARSMM_DRIVER& d, VARIABLE_WRITE& write, const VARIABLE_REF& active,
                                NVAR_AUTH_INFO* info) {
    UINT32 a = write.Attributes;
    AUTH_REQUEST r{d, write, active, active.Store != nullptr, {}, info};
    if (r.Exists) (void)VariableAuthInfo(active.Head, active.Last, &r.Stored);
    UINT32 b = r.Stored.ExtAttributes & (kCountBased | kTimeBased);
    // Count-based writes are not accepted, whatever else the attributes say: a request with
    // both kinds of authentication is answered here too.
    if (a & kCountBased) return EFI_UNSUPPORTED;
    if (((a | b) & (kCountBased | kTimeBased)) == 0) return EFI_SUCCESS;
    if (b != 0 && a != 0 && (a & b) == 0) return EFI_SECURITY_VIOLATION;
    if (write.Size == 0 || write.Data == nullptr) return EFI_SECURITY_VIOLATION;
    if (d.SecureBoot.Crypto == nullptr) return EFI_UNSUPPORTED;
    // What is left of a count-based write: an existing count-based variable written with
    // attributes 0, which is a deletion and never an append.
    return ((a | b) & kTimeBased) ? TimeBasedCheck(r) : CountBasedCheck(r);
}

}  // namespace varsmm
