/*
 * Puts a C-style protocol table in front of the board's OpenSSL operations, so that code in an SMM
 * environment can call them through a plain pointer. An entry function turns that pointer back
 * into the service object, checks the arguments, hands the work to board::crypto and returns
 * through Record, which logs the status and can replace it with an injected fault. PKCS#7 results
 * are handed out from the shared buffer result_.
 */
#include "board/crypto/crypto_service.h"

#include <cstring>

#include "board/crypto/openssl_ops.h"
#include "board/firmware/smm/smm_environment.h"
#include "uefi/authenticated_variable.h"

namespace board {

namespace {

bool SameGuid(const EFI_GUID& a, const EFI_GUID& b) { return std::memcmp(&a, &b, 16) == 0; }

// Digest size of a hash-algorithm GUID, 0 for an unknown one.
size_t DigestSize(const EFI_GUID& algorithm) {
    if (SameGuid(algorithm, EFI_HASH_ALGORITHM_SHA256_GUID)) return SHA256_DIGEST_SIZE;
    if (SameGuid(algorithm, EFI_HASH_ALGORITHM_SHA384_GUID)) return SHA384_DIGEST_SIZE;
    if (SameGuid(algorithm, EFI_HASH_ALGORITHM_SHA512_GUID)) return SHA512_DIGEST_SIZE;
    return 0;
}

constexpr EFI_GUID kCertRsa2048 = {
    0x3C5766E8, 0x269C, 0x4E34, {0xAA, 0x14, 0xED, 0x77, 0x6E, 0x85, 0xB3, 0xB6}};

}  // namespace

// The braces fill the protocol by position, so the entries must stay in the member order of
// CRYPTO_SERVICE_PROTOCOL.
CryptoService::CryptoService() {
    table_.protocol = {VerifyEntry, Pkcs7Entry, HashEntry};
    table_.self = this;
}

CryptoService::~CryptoService() = default;

EFI_STATUS CryptoService::Install(SmmEnvironment& env) {
    return env.InstallSmmProtocol(CRYPTO_SERVICE_GUID, &table_.protocol);
}

// The cast works because protocol is the first member of Table and so shares its address. A null
// pointer leaves no service to log in, so the entries return EFI_INVALID_PARAMETER for it without
// a record.
CryptoService* CryptoService::Self(CRYPTO_SERVICE_PROTOCOL* p) {
    return p == nullptr ? nullptr : reinterpret_cast<Table*>(p)->self;
}

bool CryptoService::Faulted(const std::string& function, int operation) const {
    return fault_ && fault_->function == function &&
           (fault_->operation == 0 || fault_->operation == operation);
}

// The fault wins over whatever status the entry worked out, a parameter error included, and the
// log holds the status that is returned.
EFI_STATUS CryptoService::Record(const std::string& function, int operation, bool trusted,
                                 EFI_STATUS s) {
    if (Faulted(function, operation)) s = EFI_DEVICE_ERROR;
    calls_.push_back({function, operation, trusted, s});
    return s;
}

EFI_STATUS EFIAPI CryptoService::VerifyEntry(CRYPTO_SERVICE_PROTOCOL* This,
                                             const CRYPTO_DESCRIPTOR* key,
                                             const CRYPTO_DESCRIPTOR* hash, const VOID* signature,
                                             UINTN signatureSize, UINT32) {
    CryptoService* self = Self(This);
    if (self == nullptr) return EFI_INVALID_PARAMETER;
    EFI_STATUS s = EFI_SECURITY_VIOLATION;
    // Rsa2048VerifySha256 takes no lengths for modulus and digest, so their exact sizes are
    // established here first. A well-formed request whose signature does not match keeps
    // EFI_SECURITY_VIOLATION.
    if (key == nullptr || hash == nullptr || signature == nullptr || key->Data == nullptr ||
        hash->Data == nullptr || !SameGuid(key->Type, kCertRsa2048) || key->Size != RSA2048_SIZE ||
        !SameGuid(hash->Type, EFI_HASH_ALGORITHM_SHA256_GUID) || hash->Size != SHA256_DIGEST_SIZE) {
        s = EFI_INVALID_PARAMETER;
    } else if (crypto::Rsa2048VerifySha256(static_cast<const uint8_t*>(key->Data),
                                           static_cast<const uint8_t*>(hash->Data),
                                           static_cast<const uint8_t*>(signature), signatureSize)) {
        s = EFI_SUCCESS;
    }
    return self->Record("Verify", 0, false, s);
}

EFI_STATUS EFIAPI CryptoService::Pkcs7Entry(CRYPTO_SERVICE_PROTOCOL* This, const VOID* pkcs7,
                                            UINTN pkcs7Size, const VOID* trustedCert,
                                            UINTN trustedCertSize, VOID** data, UINTN* dataSize,
                                            UINT8 operation, UINT32) {
    CryptoService* self = Self(This);
    if (self == nullptr) return EFI_INVALID_PARAMETER;
    const auto* p7 = static_cast<const uint8_t*>(pkcs7);
    const auto* trusted = static_cast<const uint8_t*>(trustedCert);
    bool hasTrusted = trusted != nullptr && trustedCertSize != 0;
    // Tested ahead of the arguments so that an injected fault leaves *data, *dataSize and result_
    // as they were.
    if (self->Faulted("Pkcs7", operation)) {
        return self->Record("Pkcs7", operation, hasTrusted, EFI_DEVICE_ERROR);
    }
    // *data is input as well as output: it points at the digest to verify, or for
    // PKCS7_DIGEST_ALGORITHM at the byte that receives the answer, so it must be set on entry in
    // either case.
    if (p7 == nullptr || data == nullptr || dataSize == nullptr || *data == nullptr) {
        return self->Record("Pkcs7", operation, hasTrusted, EFI_INVALID_PARAMETER);
    }
    if (operation == PKCS7_DIGEST_ALGORITHM) {
        // Data that is no signed PKCS#7 has no digest algorithm to report: a failure, never
        // a success with a number the caller would take for an unsupported algorithm.
        crypto::DigestAlgorithm algorithm;
        if (!crypto::Pkcs7DigestAlgorithm(p7, pkcs7Size, &algorithm)) {
            return self->Record("Pkcs7", operation, hasTrusted, EFI_SECURITY_VIOLATION);
        }
        *static_cast<uint8_t*>(*data) = static_cast<uint8_t>(algorithm);
        return self->Record("Pkcs7", operation, hasTrusted, EFI_SUCCESS);
    }
    // Identity and modulus requests need no trusted certificate; one passed anyway shows up in the
    // record but is replaced by nullptr below, so their signer is not chained to it.
    bool needsTrusted = operation == PKCS7_VERIFY || operation == PKCS7_VERIFY_GET_SIGNER;
    if ((needsTrusted && !hasTrusted) ||
        (operation != PKCS7_VERIFY && operation != PKCS7_VERIFY_GET_SIGNER &&
         operation != PKCS7_VERIFY_GET_IDENTITY && operation != PKCS7_GET_SIGNER_MODULUS)) {
        return self->Record("Pkcs7", operation, hasTrusted, EFI_INVALID_PARAMETER);
    }
    crypto::Signer signer;
    if (!crypto::Pkcs7VerifyDigest(p7, pkcs7Size, static_cast<const uint8_t*>(*data), *dataSize,
                                   needsTrusted ? trusted : nullptr, trustedCertSize, &signer)) {
        return self->Record("Pkcs7", operation, hasTrusted, EFI_SECURITY_VIOLATION);
    }
    // *data may still point into result_ from an earlier call, so the buffer is replaced only now
    // that the digest has been read. PKCS7_VERIFY empties it and leaves the caller's pointer and
    // size alone.
    switch (operation) {
        case PKCS7_VERIFY_GET_SIGNER: self->result_ = signer.certificate; break;
        case PKCS7_VERIFY_GET_IDENTITY: self->result_ = signer.identity; break;
        case PKCS7_GET_SIGNER_MODULUS: self->result_ = signer.modulus; break;
        default: self->result_.clear(); break;
    }
    if (operation != PKCS7_VERIFY) {
        *data = self->result_.data();
        *dataSize = self->result_.size();
    }
    return self->Record("Pkcs7", operation, hasTrusted, EFI_SUCCESS);
}

EFI_STATUS EFIAPI CryptoService::HashEntry(CRYPTO_SERVICE_PROTOCOL* This,
                                           const EFI_GUID* algorithm, UINTN chunkCount,
                                           const VOID* const* chunks, const UINTN* chunkSizes,
                                           UINT8* digest) {
    CryptoService* self = Self(This);
    if (self == nullptr) return EFI_INVALID_PARAMETER;
    size_t size = algorithm != nullptr ? DigestSize(*algorithm) : 0;
    // Size 0 covers both a null and an unknown algorithm. With chunkCount 0 the arrays may be
    // null, and the digest is that of an empty message.
    if (size == 0 || digest == nullptr || (chunkCount != 0 && (chunks == nullptr ||
                                                               chunkSizes == nullptr))) {
        return self->Record("Hash", 0, false, EFI_INVALID_PARAMETER);
    }
    std::vector<std::pair<const uint8_t*, size_t>> pieces;
    for (UINTN i = 0; i < chunkCount; ++i) {
        pieces.emplace_back(static_cast<const uint8_t*>(chunks[i]), chunkSizes[i]);
    }
    // A null chunk with a nonzero size is turned down inside crypto::Hash and so comes back as
    // EFI_DEVICE_ERROR, not as a parameter error.
    EFI_STATUS s = crypto::Hash(size, pieces, digest) ? EFI_SUCCESS : EFI_DEVICE_ERROR;
    return self->Record("Hash", 0, false, s);
}

}  // namespace board
