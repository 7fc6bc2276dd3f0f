#pragma once
// The crypto operations of the board's crypto service, on OpenSSL 3.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace board::crypto {

using Bytes = std::vector<uint8_t>;

// The numbers the digest-algorithm operation reports; kOther for a signer's digest the table
// does not name (SHA-1, MD5, ...).
enum class DigestAlgorithm { kSha256 = 1, kSha384 = 2, kSha512 = 3, kOther = 0xFF };

// The digest algorithm of the first signer of PKCS#7 data (bare SignedData or ContentInfo);
// false when the data cannot be read as signed PKCS#7 with a signer.
bool Pkcs7DigestAlgorithm(const uint8_t* p7, size_t size, DigestAlgorithm* algorithm);

// What a successful verification found out about the signer.
struct Signer {
    Bytes certificate;  // DER
    Bytes modulus;      // RSA modulus, big-endian, or empty for another key type
    Bytes identity;     // SHA-256 over the subject name and public key (DER)
};

// Verifies the first signer's signature over detached content whose digest is given: against
// the messageDigest signed attribute and the signature over the attributes when present,
// else directly over the digest. With trusted non-empty the signer must chain to it (through
// the embedded certificates; validity periods are not checked, firmware has no trusted time).
bool Pkcs7VerifyDigest(const uint8_t* p7, size_t size, const uint8_t* digest, size_t digestSize,
                       const uint8_t* trusted, size_t trustedSize, Signer* signer);

// RSA-2048 (exponent 65537) PKCS#1 v1.5 verification of a SHA-256 digest.
bool Rsa2048VerifySha256(const uint8_t* modulus, const uint8_t* digest, const uint8_t* signature,
                         size_t signatureSize);

// SHA-256/384/512 over chunks; digestSize selects the algorithm (32, 48, 64).
bool Hash(size_t digestSize, const std::vector<std::pair<const uint8_t*, size_t>>& chunks,
          uint8_t* out);

}  // namespace board::crypto
