#include "varsmm/auth/signature_check.h"

#include "varsmm/auth/auth_guids.h"
#include "varsmm/auth/signature_lists.h"
#include "varsmm/services/variable_guids.h"
#include "varsmm/store/byte_io.h"
#include "varsmm/store/stored_copy.h"

namespace varsmm {

namespace {

constexpr UINTN kMaxDigestSize = SHA512_DIGEST_SIZE;
constexpr UINT32 kFlagsQuery = 1;
constexpr UINT32 kFlagsVerify = 2;

struct HASH_ALGORITHM {
    const EFI_GUID* Guid;
    UINTN Size;
};
// Indexed by the digest algorithm number CryptoPkcs7 reports (1-3).
constexpr HASH_ALGORITHM kAlgorithms[] = {{&EFI_HASH_ALGORITHM_SHA256_GUID, SHA256_DIGEST_SIZE},
                                          {&EFI_HASH_ALGORITHM_SHA384_GUID, SHA384_DIGEST_SIZE},
                                          {&EFI_HASH_ALGORITHM_SHA512_GUID, SHA512_DIGEST_SIZE}};

// The keys a signature is checked against: what was written, never a default.
bool StoredData(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid, const UINT8** data,
                UINTN* size) {
    VARIABLE_REF copy{};
    return FindStoredCopy(d.Store, name, guid, DEFAULTS_IGNORED, &copy, data, size);
}

// The signature and the digest it must match; both are borrowed, and one input serves for several
// keys in turn.
struct PKCS7_INPUT {
    const UINT8* Data;
    UINTN Size;
    const UINT8* Digest;
    UINTN DigestSize;
};

// One verifying PKCS#7 operation; on success *out / *outSize is what the service returned.
bool Pkcs7(VARSMM_DRIVER& d, const PKCS7_INPUT& in, const UINT8* trusted, UINTN trustedSize,
           UINT8 operation, const UINT8** out = nullptr, UINTN* outSize = nullptr) {
    CRYPTO_SERVICE_PROTOCOL* c = d.SecureBoot.Crypto;
    // The service takes the digest and returns its result through the same two variables. They are
    // locals, so the input stays intact for the next key.
    VOID* data = const_cast<UINT8*>(in.Digest);
    UINTN size = in.DigestSize;
    if (c->CryptoPkcs7(c, in.Data, in.Size, trusted, trustedSize, &data, &size, operation,
                       kFlagsVerify) != EFI_SUCCESS) {
        return false;
    }
    if (out != nullptr) {
        *out = static_cast<const UINT8*>(data);
        *outSize = size;
    }
    return true;
}

// PK's first signature: an RSA-2048 key whose modulus must sign, or an X.509 certificate
// that must be the signer.
bool VerifyWithPk(VARSMM_DRIVER& d, const PKCS7_INPUT& in) {
    const UINT8* pk = nullptr;
    UINTN pkSize = 0;
    SIGNATURE_ENTRY first;
    if (!StoredData(d, u"PK", EFI_GLOBAL_VARIABLE_GUID, &pk, &pkSize) ||
        !FirstSignature(pk, pkSize, &first)) {
        return false;
    }
    const EFI_GUID& type = first.List.Type;
    const UINT8* key = first.Data;
    UINTN keySize = first.DataSize;
    const UINT8* got = nullptr;
    UINTN gotSize = 0;
    if (SameGuid(type, EFI_CERT_RSA2048_GUID)) {
        return keySize == RSA2048_SIZE &&
               Pkcs7(d, in, nullptr, 0, PKCS7_GET_SIGNER_MODULUS, &got, &gotSize) &&
               got != nullptr && gotSize == RSA2048_SIZE && SameMem(got, key, RSA2048_SIZE);
    }
    if (SameGuid(type, EFI_CERT_X509_GUID)) {
        return Pkcs7(d, in, key, keySize, PKCS7_VERIFY_GET_SIGNER, &got, &gotSize) &&
               got != nullptr && gotSize == keySize && SameMem(got, key, keySize);
    }
    return false;
}

// Any X.509 certificate of the variable's lists that verifies the signature.
bool VerifyWithList(VARSMM_DRIVER& d, const PKCS7_INPUT& in, const CHAR16* name,
                    const EFI_GUID& guid) {
    const UINT8* data = nullptr;
    UINTN size = 0;
    if (!StoredData(d, name, guid, &data, &size)) return false;
    SIGNATURE_WALK walk = SignatureWalk(data, size);
    SIGNATURE_ENTRY cert;
    while (NextSignature(walk, &cert)) {
        if (SameGuid(cert.List.Type, EFI_CERT_X509_GUID) &&
            Pkcs7(d, in, cert.Data, cert.DataSize, PKCS7_VERIFY)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool Sha256(VARSMM_DRIVER& d, UINTN count, const VOID* const* chunks, const UINTN* sizes,
            UINT8 digest[SHA256_DIGEST_SIZE]) {
    CRYPTO_SERVICE_PROTOCOL* c = d.SecureBoot.Crypto;
    return c->CryptoHash(c, &EFI_HASH_ALGORITHM_SHA256_GUID, count, chunks, sizes, digest) ==
           EFI_SUCCESS;
}

EFI_STATUS VerifyTimeBasedSignature(VARSMM_DRIVER& d, AUTH_VARIABLE_KIND kind,
                                    const SIGNED_CONTENT& content, const UINT8* pkcs7,
                                    UINTN pkcs7Size, UINT8 identity[SHA256_DIGEST_SIZE]) {
    CRYPTO_SERVICE_PROTOCOL* c = d.SecureBoot.Crypto;
    UINT8 algorithm = 0;
    VOID* out = &algorithm;
    UINTN outSize = 1;
    if (c->CryptoPkcs7(c, pkcs7, pkcs7Size, nullptr, 0, &out, &outSize, PKCS7_DIGEST_ALGORITHM,
                       kFlagsQuery) != EFI_SUCCESS) {
        return EFI_SECURITY_VIOLATION;
    }
    // 0 names no algorithm: the service could not read the data, whatever it answered.
    if (algorithm == 0) return EFI_SECURITY_VIOLATION;
    if (algorithm > 3) return EFI_UNSUPPORTED;
    const HASH_ALGORITHM& alg = kAlgorithms[algorithm - 1];

    UINT8 guid[16];
    GuidToBytes(*content.Guid, guid);
    UINT8 attributes[4];
    Write32(attributes, content.Attributes);
    const VOID* chunks[] = {content.Name, guid, attributes, content.Time, content.Payload};
    const UINTN sizes[] = {StrLen16(content.Name) * sizeof(CHAR16), sizeof guid, sizeof attributes,
                           EFI_TIME_SIZE, content.PayloadSize};
    UINT8 digest[kMaxDigestSize];
    if (c->CryptoHash(c, alg.Guid, 5, chunks, sizes, digest) != EFI_SUCCESS) {
        return EFI_SECURITY_VIOLATION;
    }
    const PKCS7_INPUT in{pkcs7, pkcs7Size, digest, alg.Size};
    bool ok = false;
    switch (kind) {
        case AUTH_KIND_PK:
        case AUTH_KIND_KEK:
            ok = VerifyWithPk(d, in);
            break;
        case AUTH_KIND_DB:
            ok = VerifyWithList(d, in, u"KEK", EFI_GLOBAL_VARIABLE_GUID) || VerifyWithPk(d, in);
            break;
        case AUTH_KIND_OS_RECOVERY:
            ok = VerifyWithList(d, in, u"dbr", IMAGE_SECURITY_DATABASE_GUID) ||
                 VerifyWithList(d, in, u"KEK", EFI_GLOBAL_VARIABLE_GUID) || VerifyWithPk(d, in);
            break;
        case AUTH_KIND_SIGNER: {
            const UINT8* got = nullptr;
            UINTN gotSize = 0;
            ok = Pkcs7(d, in, nullptr, 0, PKCS7_VERIFY_GET_IDENTITY, &got, &gotSize) &&
                 got != nullptr && gotSize == SHA256_DIGEST_SIZE;
            if (ok) CopyMem(identity, got, SHA256_DIGEST_SIZE);
            break;
        }
    }
    return ok ? EFI_SUCCESS : EFI_SECURITY_VIOLATION;
}

}  // namespace varsmm
