// The board's crypto service on its own: who owns the buffers it hands back, the calls it
// records, and the faults a test can throw.
#include <gtest/gtest.h>

#include "support/secure_boot_keys.h"

#if BSP_BOARD_HAS_CRYPTO
#include "board/crypto/crypto_service.h"

namespace {

using bsp_test::Bytes;

// The PKCS#7 data of a .auth file and the digest it signs, computed through the service.
struct Signed {
    Bytes pkcs7;
    Bytes digest;
};

// The PKCS#7 data of a .auth file: after the time stamp and the certificate header, as long as
// the header says.
Bytes Pkcs7Of(const Bytes& auth) {
    size_t certLength = auth[16] | auth[17] << 8 | auth[18] << 16 | auth[19] << 24;
    return Bytes(auth.begin() + 40, auth.begin() + 16 + certLength);
}

Signed SignedPayload(bsp_test::KeyWorkshop& keys, board::CryptoService& crypto) {
    bsp_test::SignOptions o;
    o.time = "2024-01-01 00:00:01";
    Bytes esl = keys.CertList("Signer");
    Bytes auth = keys.Auth("db", esl, "Signer", o);
    Signed s;
    s.pkcs7 = Pkcs7Of(auth);
    // What sign-efi-sig-list signs: name, GUID, attributes, time, payload.
    const uint8_t name[] = {'d', 0, 'b', 0};
    const uint8_t guid[] = {0xCB, 0xB2, 0x19, 0xD7, 0x3A, 0x3D, 0x96, 0x45,
                            0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F};
    const uint8_t attributes[] = {0x27, 0, 0, 0};
    const VOID* chunks[] = {name, guid, attributes, auth.data(), esl.data()};
    const UINTN sizes[] = {4, 16, 4, 16, esl.size()};
    s.digest.resize(32);
    CRYPTO_SERVICE_PROTOCOL* p = crypto.Protocol();
    EXPECT_EQ(p->CryptoHash(p, &EFI_HASH_ALGORITHM_SHA256_GUID, 5, chunks, sizes, s.digest.data()),
              EFI_SUCCESS);
    return s;
}

TEST(CryptoService, ResultsLiveInTheServiceUntilItsNextCall) {
    bsp_test::KeyWorkshop keys;
    keys.MakeKey("Signer");
    board::CryptoService crypto;
    CRYPTO_SERVICE_PROTOCOL* p = crypto.Protocol();
    Signed s = SignedPayload(keys, crypto);
    Bytes cert = keys.CertificateDer("Signer");
    const Bytes digest = s.digest;

    VOID* data = s.digest.data();
    UINTN size = s.digest.size();
    ASSERT_EQ(p->CryptoPkcs7(p, s.pkcs7.data(), s.pkcs7.size(), cert.data(), cert.size(), &data,
                             &size, PKCS7_VERIFY_GET_SIGNER, 2),
              EFI_SUCCESS);
    // The signer comes back in the service's buffer; the caller's digest is left as it was.
    EXPECT_NE(data, static_cast<VOID*>(s.digest.data()));
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size), cert);
    EXPECT_EQ(s.digest, digest);

    VOID* identity = s.digest.data();
    UINTN identitySize = s.digest.size();
    ASSERT_EQ(p->CryptoPkcs7(p, s.pkcs7.data(), s.pkcs7.size(), nullptr, 0, &identity,
                             &identitySize, PKCS7_VERIFY_GET_IDENTITY, 2),
              EFI_SUCCESS);
    EXPECT_EQ(identitySize, 32u);
    VOID* modulus = s.digest.data();
    UINTN modulusSize = s.digest.size();
    ASSERT_EQ(p->CryptoPkcs7(p, s.pkcs7.data(), s.pkcs7.size(), nullptr, 0, &modulus,
                             &modulusSize, PKCS7_GET_SIGNER_MODULUS, 2),
              EFI_SUCCESS);
    EXPECT_EQ(modulusSize, 256u);

    // A digest of other content, the wrong trusted certificate, or no trusted certificate
    // where one is required: refused.
    Bytes other = digest;
    other[0] ^= 1;
    data = other.data();
    size = other.size();
    EXPECT_EQ(p->CryptoPkcs7(p, s.pkcs7.data(), s.pkcs7.size(), cert.data(), cert.size(), &data,
                             &size, PKCS7_VERIFY, 2),
              EFI_SECURITY_VIOLATION);
    keys.MakeKey("Other");
    Bytes otherCert = keys.CertificateDer("Other");
    data = s.digest.data();
    size = s.digest.size();
    EXPECT_EQ(p->CryptoPkcs7(p, s.pkcs7.data(), s.pkcs7.size(), otherCert.data(),
                             otherCert.size(), &data, &size, PKCS7_VERIFY, 2),
              EFI_SECURITY_VIOLATION);
    EXPECT_EQ(p->CryptoPkcs7(p, s.pkcs7.data(), s.pkcs7.size(), nullptr, 0, &data, &size,
                             PKCS7_VERIFY, 2),
              EFI_INVALID_PARAMETER);

    uint8_t algorithm = 0;
    VOID* out = &algorithm;
    UINTN one = 1;
    EXPECT_EQ(p->CryptoPkcs7(p, s.pkcs7.data(), s.pkcs7.size(), nullptr, 0, &out, &one,
                             PKCS7_DIGEST_ALGORITHM, 1),
              EFI_SUCCESS);
    EXPECT_EQ(algorithm, 1);
    // Every call recorded, in order.
    EXPECT_EQ(crypto.Calls().size(), 8u);
    EXPECT_EQ(crypto.Calls().front().function, "Hash");
    EXPECT_EQ(crypto.Calls().back().operation, PKCS7_DIGEST_ALGORITHM);
}

// The digest-algorithm operation names the signer's digest, or fails for data that is no
// signed PKCS#7: it never answers success with no algorithm.
TEST(CryptoService, TheDigestAlgorithmOfDataItCannotReadIsAFailure) {
    bsp_test::KeyWorkshop keys;
    keys.MakeKey("Signer");
    board::CryptoService crypto;
    CRYPTO_SERVICE_PROTOCOL* p = crypto.Protocol();
    const Bytes pkcs7 = SignedPayload(keys, crypto).pkcs7;
    bsp_test::SignOptions sha1;
    sha1.digest = "sha1";
    const Bytes sha1Pkcs7 = Pkcs7Of(keys.Auth("db", keys.CertList("Signer"), "Signer", sha1));
    struct Case {
        const char* what;
        Bytes data;
        EFI_STATUS status;
        uint8_t algorithm;  // 0xEE: left as it was
    };
    const Case cases[] = {
        {"signed with SHA-256", pkcs7, EFI_SUCCESS, 1},
        {"signed with SHA-1", sha1Pkcs7, EFI_SUCCESS, 0xFF},
        {"cut in half", Bytes(pkcs7.begin(), pkcs7.begin() + pkcs7.size() / 2),
         EFI_SECURITY_VIOLATION, 0xEE},
        {"a SEQUENCE of nothing signed",
         {0x30, 0x03, 0x02, 0x01, 0x01},
         EFI_SECURITY_VIOLATION,
         0xEE},
        {"no DER at all", Bytes(64, 0xA5), EFI_SECURITY_VIOLATION, 0xEE},
    };
    for (const Case& c : cases) {
        uint8_t algorithm = 0xEE;
        VOID* out = &algorithm;
        UINTN one = 1;
        EXPECT_EQ(p->CryptoPkcs7(p, c.data.data(), c.data.size(), nullptr, 0, &out, &one,
                                 PKCS7_DIGEST_ALGORITHM, 1),
                  c.status)
            << c.what;
        EXPECT_EQ(algorithm, c.algorithm) << c.what;
    }
}

TEST(CryptoService, AFaultFailsTheChosenOperationOnly) {
    board::CryptoService crypto;
    CRYPTO_SERVICE_PROTOCOL* p = crypto.Protocol();
    crypto.SetFault(board::CryptoService::Fault{"Hash", 0});
    uint8_t digest[32];
    const uint8_t byte = 0;
    const VOID* chunks[] = {&byte};
    const UINTN sizes[] = {1};
    EXPECT_EQ(p->CryptoHash(p, &EFI_HASH_ALGORITHM_SHA256_GUID, 1, chunks, sizes, digest),
              EFI_DEVICE_ERROR);
    crypto.SetFault(std::nullopt);
    ASSERT_EQ(p->CryptoHash(p, &EFI_HASH_ALGORITHM_SHA256_GUID, 1, chunks, sizes, digest),
              EFI_SUCCESS);
    EXPECT_EQ(digest[0], 0x6E);  // SHA-256 of one zero byte starts 6e340b9c
    EXPECT_EQ(crypto.Calls().size(), 2u);
}

}  // namespace

#endif  // BSP_BOARD_HAS_CRYPTO
