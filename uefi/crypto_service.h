#pragma once
// The platform's SMM crypto service as the variable driver calls it: RSA-2048 verification of
// a digest, PKCS#7 operations over detached content, and hashing. Written from the calls the
// driver makes; the service's internals are the platform's.
//
// Buffers: everything the caller passes stays the caller's. A result the service hands back
// through a data pointer (a signer's certificate, an identity digest, a modulus) lives in a
// buffer the service owns; it stays valid until the next call into the service and is never
// freed by the caller.
#include "uefi/efi_types.h"

// {91ABC830-16FC-4D9E-A189-5FC8BB411402}
inline constexpr EFI_GUID CRYPTO_SERVICE_GUID = {
    0x91ABC830, 0x16FC, 0x4D9E, {0xA1, 0x89, 0x5F, 0xC8, 0xBB, 0x41, 0x14, 0x02}};

// Hash algorithms.
// {51AA59DE-FDF2-4EA3-BC63-875FB7842EE9}
inline constexpr EFI_GUID EFI_HASH_ALGORITHM_SHA256_GUID = {
    0x51AA59DE, 0xFDF2, 0x4EA3, {0xBC, 0x63, 0x87, 0x5F, 0xB7, 0x84, 0x2E, 0xE9}};
// {EFA96432-DE33-4DD2-AEE6-328C33DF777A}
inline constexpr EFI_GUID EFI_HASH_ALGORITHM_SHA384_GUID = {
    0xEFA96432, 0xDE33, 0x4DD2, {0xAE, 0xE6, 0x32, 0x8C, 0x33, 0xDF, 0x77, 0x7A}};
// {CAA4381E-750C-4770-B870-7A23B4E42130}
inline constexpr EFI_GUID EFI_HASH_ALGORITHM_SHA512_GUID = {
    0xCAA4381E, 0x750C, 0x4770, {0xB8, 0x70, 0x7A, 0x23, 0xB4, 0xE4, 0x21, 0x30}};

// A key or hash handed to CryptoVerify.
struct CRYPTO_DESCRIPTOR {
    EFI_GUID Type;
    UINT32 Size;
    UINT32 Reserved;
    const VOID* Data;
};

// CryptoPkcs7 operations.
inline constexpr UINT8 PKCS7_VERIFY = 1;             // flags 2: verify over the digest
inline constexpr UINT8 PKCS7_DIGEST_ALGORITHM = 6;   // flags 1: 1 SHA-256, 2 SHA-384, 3 SHA-512
inline constexpr UINT8 PKCS7_VERIFY_GET_SIGNER = 8;  // flags 2: verify, return signer certificate
inline constexpr UINT8 PKCS7_VERIFY_GET_IDENTITY = 9;  // flags 2: verify, return 32-byte identity
inline constexpr UINT8 PKCS7_GET_SIGNER_MODULUS = 11;  // flags 2: verify untrusted, return modulus

struct CRYPTO_SERVICE_PROTOCOL;

typedef EFI_STATUS(EFIAPI* CRYPTO_VERIFY)(CRYPTO_SERVICE_PROTOCOL* This,
                                          const CRYPTO_DESCRIPTOR* Key,
                                          const CRYPTO_DESCRIPTOR* Hash, const VOID* Signature,
                                          UINTN SignatureSize, UINT32 Flags);
typedef EFI_STATUS(EFIAPI* CRYPTO_PKCS7)(CRYPTO_SERVICE_PROTOCOL* This, const VOID* Pkcs7,
                                         UINTN Pkcs7Size, const VOID* TrustedCert,
                                         UINTN TrustedCertSize, VOID** Data, UINTN* DataSize,
                                         UINT8 Operation, UINT32 Flags);
typedef EFI_STATUS(EFIAPI* CRYPTO_HASH)(CRYPTO_SERVICE_PROTOCOL* This, const EFI_GUID* Algorithm,
                                        UINTN ChunkCount, const VOID* const* Chunks,
                                        const UINTN* ChunkSizes, UINT8* Digest);

struct CRYPTO_SERVICE_PROTOCOL {
    CRYPTO_VERIFY CryptoVerify;
    CRYPTO_PKCS7 CryptoPkcs7;
    CRYPTO_HASH CryptoHash;
};
