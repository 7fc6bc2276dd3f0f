/*
 * Verifies PKCS#7 and RSA signatures against digests the caller supplies, and computes SHA-2
 * digests. For PKCS#7 the data is parsed, the first signer and its embedded certificate are looked
 * up, the signature is checked with that certificate's key, and only then is the certificate
 * chained to the trusted one and described to the caller. The helpers pass around signer infos,
 * certificates and keys that belong to the parsed PKCS7 object, so that object has to outlive
 * them.
 */
#include "board/crypto/openssl_ops.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

#include "uefi/authenticated_variable.h"

namespace board::crypto {

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7, PKCS7_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

// Writes a DER length: one byte below 0x80, otherwise 0x80 plus the number of digits, then the
// digits, high byte first. For 300 (0x12C) the loop collects 2C, then puts 01 in front, giving 82
// 01 2C.
void AppendLength(Bytes& out, size_t n) {
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
        return;
    }
    Bytes digits;
    for (; n != 0; n >>= 8) digits.insert(digits.begin(), static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(0x80 | digits.size()));
    out.insert(out.end(), digits.begin(), digits.end());
}

// A bare SignedData (what a time-based descriptor carries) starts with its INTEGER version;
// a ContentInfo with the signedData OID. The bare form is wrapped so OpenSSL reads both.
Pkcs7Ptr ReadPkcs7(const uint8_t* p7, size_t size) {
    if (p7 == nullptr || size < 4 || p7[0] != 0x30) return nullptr;
    size_t at = 1;
    // Steps over the outer length to the first inner tag. For 30 82 05 10 the low bits of 82
    // announce two length bytes, so at becomes 4; a short length leaves it at 2. The count can
    // reach 127, hence the bounds check that follows.
    if (p7[1] & 0x80) at += 1 + (p7[1] & 0x7F);
    else at += 1;
    if (at >= size) return nullptr;
    Bytes wrapped;
    const uint8_t* der = p7;
    size_t length = size;
    if (p7[at] == 0x02) {
        static const uint8_t kSignedDataOid[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                                 0xF7, 0x0D, 0x01, 0x07, 0x02};
        // Builds SEQUENCE { OID, [0] SignedData } from the inside out, because each length must be
        // known before its header is written. With size 1000 the [0] header is A0 82 03 E8, the
        // body 11 + 4 + 1000 = 1015 bytes and the outer header 30 82 03 F7.
        Bytes explicitTag = {0xA0};
        AppendLength(explicitTag, size);
        Bytes body(kSignedDataOid, kSignedDataOid + sizeof kSignedDataOid);
        body.insert(body.end(), explicitTag.begin(), explicitTag.end());
        body.insert(body.end(), p7, p7 + size);
        wrapped.push_back(0x30);
        AppendLength(wrapped, body.size());
        wrapped.insert(wrapped.end(), body.begin(), body.end());
        der = wrapped.data();
        length = wrapped.size();
    }
    const unsigned char* p = der;
    Pkcs7Ptr pkcs7(d2i_PKCS7(nullptr, &p, static_cast<long>(length)));
    // The type test makes sure that d.sign is the union member in use, which the functions below
    // rely on.
    if (!pkcs7 || !PKCS7_type_is_signed(pkcs7.get())) return nullptr;
    return pkcs7;
}

PKCS7_SIGNER_INFO* FirstSigner(PKCS7* p7) {
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7);
    return infos != nullptr && sk_PKCS7_SIGNER_INFO_num(infos) > 0
               ? sk_PKCS7_SIGNER_INFO_value(infos, 0)
               : nullptr;
}

// nullptr makes Pkcs7VerifyDigest refuse the data, so a signer using SHA-1 fails there although
// Pkcs7DigestAlgorithm can still report it as kOther.
const EVP_MD* SignerDigest(PKCS7_SIGNER_INFO* si) {
    switch (OBJ_obj2nid(si->digest_alg->algorithm)) {
        case NID_sha256: return EVP_sha256();
        case NID_sha384: return EVP_sha384();
        case NID_sha512: return EVP_sha512();
        default: return nullptr;
    }
}

// Issuer and serial number together name one certificate. The signer's must be embedded in the
// data; the trusted certificate is not searched, and without a match verification fails.
X509* SignerCertificate(PKCS7* p7, PKCS7_SIGNER_INFO* si) {
    STACK_OF(X509)* certs = p7->d.sign->cert;
    PKCS7_ISSUER_AND_SERIAL* ias = si->issuer_and_serial;
    for (int i = 0; certs != nullptr && i < sk_X509_num(certs); ++i) {
        X509* c = sk_X509_value(certs, i);
        if (X509_NAME_cmp(X509_get_issuer_name(c), ias->issuer) == 0 &&
            ASN1_INTEGER_cmp(X509_get_serialNumber(c), ias->serial) == 0) {
            return c;
        }
    }
    return nullptr;
}

// The trusted certificate is the only one in the store, while the embedded ones are passed as
// untrusted and can serve only as links towards it.
bool ChainsTo(PKCS7* p7, X509* signer, const uint8_t* trusted, size_t trustedSize) {
    const unsigned char* p = trusted;
    X509Ptr anchor(d2i_X509(nullptr, &p, static_cast<long>(trustedSize)));
    if (!anchor) return false;
    StorePtr store(X509_STORE_new());
    // Declared after store so that it is destroyed first, as it refers to the store.
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!store || !ctx || X509_STORE_add_cert(store.get(), anchor.get()) != 1) return false;
    if (X509_STORE_CTX_init(ctx.get(), store.get(), signer, p7->d.sign->cert) != 1) return false;
    // The anchor may be any certificate of the chain (a KEK entry need not be a root), and
    // firmware has no trusted clock to hold validity periods against.
    X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_NO_CHECK_TIME);
    return X509_verify_cert(ctx.get()) == 1;
}

bool SignatureValid(PKCS7_SIGNER_INFO* si, EVP_PKEY* key, const EVP_MD* md, const uint8_t* digest,
                    size_t digestSize) {
    const ASN1_OCTET_STRING* sig = si->enc_digest;
    // An absent attribute stack counts as -1 and takes the direct path below. With attributes, the
    // signature covers them and not the content digest itself, so the digest must match
    // messageDigest or nothing would tie the signature to this content.
    if (sk_X509_ATTRIBUTE_num(si->auth_attr) > 0) {
        ASN1_OCTET_STRING* mdAttr = PKCS7_digest_from_attributes(si->auth_attr);
        if (mdAttr == nullptr || static_cast<size_t>(mdAttr->length) != digestSize ||
            CRYPTO_memcmp(mdAttr->data, digest, digestSize) != 0) {
            return false;
        }
        // The signature covers the attributes encoded as a SET OF, not with the [0] tag they carry
        // inside the message. PKCS7_ATTR_VERIFY produces that encoding and keeps the received
        // order.
        unsigned char* der = nullptr;
        int derLength = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(si->auth_attr), &der,
                                      ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
        if (derLength <= 0) return false;
        MdCtxPtr ctx(EVP_MD_CTX_new());
        bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) == 1 &&
                  EVP_DigestVerify(ctx.get(), sig->data, sig->length, der, derLength) == 1;
        OPENSSL_free(der);
        return ok;
    }
    // The digest is already computed, so it goes to EVP_PKEY_verify as it is; naming md lets the
    // RSA padding check expect the matching algorithm identifier.
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
           EVP_PKEY_CTX_set_signature_md(ctx.get(), md) == 1 &&
           EVP_PKEY_verify(ctx.get(), sig->data, sig->length, digest, digestSize) == 1;
}

Bytes Der(X509* cert) {
    unsigned char* der = nullptr;
    int n = i2d_X509(cert, &der);
    Bytes out;
    if (n > 0) out.assign(der, der + n);
    OPENSSL_free(der);
    return out;
}

// BN_bn2bin writes no leading zeros, so the length follows the value: 256 bytes for a 2048-bit
// modulus. A key without an RSA modulus leaves the result empty.
Bytes Modulus(EVP_PKEY* key) {
    BIGNUM* n = nullptr;
    Bytes out;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1) {
        out.resize(BN_num_bytes(n));
        BN_bn2bin(n, out.data());
    }
    BN_free(n);
    return out;
}

// Hashes the DER subject name followed by the DER public key. Serial number and validity stay out,
// so a renewed certificate with the same name and key keeps its identity.
Bytes Identity(X509* cert) {
    unsigned char* name = nullptr;
    unsigned char* key = nullptr;
    int nameLength = i2d_X509_NAME(X509_get_subject_name(cert), &name);
    int keyLength = i2d_PUBKEY(X509_get0_pubkey(cert), &key);
    Bytes out(SHA256_DIGEST_SIZE);
    unsigned int size = 0;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    bool ok = nameLength > 0 && keyLength > 0 && ctx &&
              EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1 &&
              EVP_DigestUpdate(ctx.get(), name, nameLength) == 1 &&
              EVP_DigestUpdate(ctx.get(), key, keyLength) == 1 &&
              EVP_DigestFinal_ex(ctx.get(), out.data(), &size) == 1;
    OPENSSL_free(name);
    OPENSSL_free(key);
    if (!ok) out.clear();
    return out;
}

}  // namespace

bool Pkcs7DigestAlgorithm(const uint8_t* p7, size_t size, DigestAlgorithm* algorithm) {
    Pkcs7Ptr pkcs7 = ReadPkcs7(p7, size);
    PKCS7_SIGNER_INFO* si = pkcs7 ? FirstSigner(pkcs7.get()) : nullptr;
    if (si == nullptr) return false;
    switch (OBJ_obj2nid(si->digest_alg->algorithm)) {
        case NID_sha256:
            *algorithm = DigestAlgorithm::kSha256;
            break;
        case NID_sha384:
            *algorithm = DigestAlgorithm::kSha384;
            break;
        case NID_sha512:
            *algorithm = DigestAlgorithm::kSha512;
            break;
        default:
            *algorithm = DigestAlgorithm::kOther;
            break;
    }
    return true;
}

bool Pkcs7VerifyDigest(const uint8_t* p7, size_t size, const uint8_t* digest, size_t digestSize,
                       const uint8_t* trusted, size_t trustedSize, Signer* signer) {
    Pkcs7Ptr pkcs7 = ReadPkcs7(p7, size);
    if (!pkcs7 || digest == nullptr) return false;
    PKCS7_SIGNER_INFO* si = FirstSigner(pkcs7.get());
    const EVP_MD* md = si != nullptr ? SignerDigest(si) : nullptr;
    // The supplied digest must have the length of the signer's algorithm: 32 bytes against a
    // SHA-384 signer are refused because 48 are expected.
    if (md == nullptr || static_cast<size_t>(EVP_MD_get_size(md)) != digestSize) return false;
    X509* cert = SignerCertificate(pkcs7.get(), si);
    EVP_PKEY* key = cert != nullptr ? X509_get0_pubkey(cert) : nullptr;
    if (key == nullptr || !SignatureValid(si, key, md, digest, digestSize)) return false;
    if (trusted != nullptr && trustedSize != 0 &&
        !ChainsTo(pkcs7.get(), cert, trusted, trustedSize)) {
        return false;
    }
    if (signer != nullptr) {
        signer->certificate = Der(cert);
        signer->modulus = Modulus(key);
        signer->identity = Identity(cert);
    }
    return true;
}

// Reads exactly RSA2048_SIZE bytes of big-endian modulus and SHA256_DIGEST_SIZE bytes of digest;
// the caller must have checked both lengths.
bool Rsa2048VerifySha256(const uint8_t* modulus, const uint8_t* digest, const uint8_t* signature,
                         size_t signatureSize) {
    BIGNUM* n = BN_bin2bn(modulus, RSA2048_SIZE, nullptr);
    BIGNUM* e = BN_new();
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY* raw = nullptr;
    // The builder keeps references to n and e until OSSL_PARAM_BLD_to_param copies them, so they
    // are freed only after that.
    bool ok = n != nullptr && e != nullptr && bld != nullptr && BN_set_word(e, 65537) == 1 &&
              OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
              OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e) == 1 &&
              (params = OSSL_PARAM_BLD_to_param(bld)) != nullptr;
    if (ok) {
        PkeyCtxPtr from(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        ok = from && EVP_PKEY_fromdata_init(from.get()) == 1 &&
             EVP_PKEY_fromdata(from.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) == 1;
    }
    PkeyPtr key(raw);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(n);
    BN_free(e);
    if (!ok || !key) return false;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
           EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
           EVP_PKEY_verify(ctx.get(), signature, signatureSize, digest, SHA256_DIGEST_SIZE) == 1;
}

bool Hash(size_t digestSize, const std::vector<std::pair<const uint8_t*, size_t>>& chunks,
          uint8_t* out) {
    const EVP_MD* md = digestSize == SHA256_DIGEST_SIZE   ? EVP_sha256()
                       : digestSize == SHA384_DIGEST_SIZE ? EVP_sha384()
                       : digestSize == SHA512_DIGEST_SIZE ? EVP_sha512()
                                                          : nullptr;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (md == nullptr || !ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return false;
    // Chunks are hashed as one run, so "ab" and "c" give the digest of "abc". Empty ones are
    // skipped and may have a null pointer; a null pointer with a nonzero size fails the call.
    for (const auto& [data, size] : chunks) {
        if (size != 0 && (data == nullptr || EVP_DigestUpdate(ctx.get(), data, size) != 1)) {
            return false;
        }
    }
    unsigned int n = 0;
    return EVP_DigestFinal_ex(ctx.get(), out, &n) == 1 && n == digestSize;
}

}  // namespace board::crypto
