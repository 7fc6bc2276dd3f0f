#pragma once
// The records of an authenticated SetVariable (offsets only: the caller's data is read with
// explicit byte helpers): EFI_TIME, the WIN_CERTIFICATE_UEFI_GUID header, the descriptors
// EFI_VARIABLE_AUTHENTICATION_2 (time-based) and EFI_VARIABLE_AUTHENTICATION (count-based)
// that open the data, and the EFI_SIGNATURE_LIST the key variables hold. With them the sizes
// of the digests and keys they carry.
#include "uefi/efi_types.h"

inline constexpr UINTN SHA256_DIGEST_SIZE = 32;
inline constexpr UINTN SHA384_DIGEST_SIZE = 48;
inline constexpr UINTN SHA512_DIGEST_SIZE = 64;
inline constexpr UINTN SHA1_DIGEST_SIZE = 20;
inline constexpr UINTN RSA2048_SIZE = 256;  // an RSA-2048 modulus, and a signature made with it

// EFI_TIME
inline constexpr UINTN EFI_TIME_OFFSET_YEAR = 0;  // UINT16
inline constexpr UINTN EFI_TIME_OFFSET_MONTH = 2;
inline constexpr UINTN EFI_TIME_OFFSET_DAY = 3;
inline constexpr UINTN EFI_TIME_OFFSET_HOUR = 4;
inline constexpr UINTN EFI_TIME_OFFSET_MINUTE = 5;
inline constexpr UINTN EFI_TIME_OFFSET_SECOND = 6;
inline constexpr UINTN EFI_TIME_OFFSET_PAD1 = 7;  // then Nanosecond, TimeZone, Daylight, Pad2
inline constexpr UINTN EFI_TIME_SIZE = 16;

// WIN_CERTIFICATE_UEFI_GUID: the WIN_CERTIFICATE header and the CertType GUID.
inline constexpr UINTN WIN_CERT_OFFSET_LENGTH = 0;  // UINT32 dwLength, this header included
inline constexpr UINTN WIN_CERT_OFFSET_REVISION = 4;
inline constexpr UINTN WIN_CERT_OFFSET_TYPE = 6;  // UINT16 wCertificateType
inline constexpr UINTN WIN_CERT_OFFSET_CERT_TYPE = 8;
inline constexpr UINTN WIN_CERT_UEFI_GUID_HEADER_SIZE = 24;
inline constexpr UINT16 WIN_CERT_TYPE_EFI_GUID = 0x0EF1;

// EFI_VARIABLE_AUTHENTICATION_2: the time stamp, then a WIN_CERTIFICATE_UEFI_GUID whose
// dwLength covers the PKCS#7 data after its header.
inline constexpr UINTN AUTH2_OFFSET_TIME_STAMP = 0;
inline constexpr UINTN AUTH2_OFFSET_AUTH_INFO = EFI_TIME_SIZE;
inline constexpr UINTN AUTH2_OFFSET_CERT_DATA =
    AUTH2_OFFSET_AUTH_INFO + WIN_CERT_UEFI_GUID_HEADER_SIZE;
inline constexpr UINTN AUTH2_MIN_SIZE = AUTH2_OFFSET_CERT_DATA;
static_assert(AUTH2_OFFSET_AUTH_INFO == 16 && AUTH2_MIN_SIZE == 40);

// EFI_VARIABLE_AUTHENTICATION: the monotonic count, then a WIN_CERTIFICATE_UEFI_GUID whose data
// is an EFI_CERT_BLOCK_RSA_2048_SHA256 (HashType, public key, signature).
inline constexpr UINTN AUTH_OFFSET_MONOTONIC_COUNT = 0;  // UINT64
inline constexpr UINTN AUTH_OFFSET_AUTH_INFO = 8;
inline constexpr UINTN AUTH_OFFSET_HASH_TYPE =
    AUTH_OFFSET_AUTH_INFO + WIN_CERT_UEFI_GUID_HEADER_SIZE;
inline constexpr UINTN AUTH_OFFSET_PUBLIC_KEY = AUTH_OFFSET_HASH_TYPE + 16;
inline constexpr UINTN AUTH_OFFSET_SIGNATURE = AUTH_OFFSET_PUBLIC_KEY + RSA2048_SIZE;
inline constexpr UINTN AUTH_SIZE = AUTH_OFFSET_SIGNATURE + RSA2048_SIZE;
static_assert(AUTH_OFFSET_HASH_TYPE == 32 && AUTH_OFFSET_PUBLIC_KEY == 48 && AUTH_SIZE == 560);

// EFI_SIGNATURE_LIST: the header, SignatureHeaderSize bytes of header data, then signatures of
// SignatureSize bytes, each its owner GUID and its data.
inline constexpr UINTN SIGNATURE_LIST_OFFSET_TYPE = 0;  // EFI_GUID SignatureType
inline constexpr UINTN SIGNATURE_LIST_OFFSET_LIST_SIZE = 16;
inline constexpr UINTN SIGNATURE_LIST_OFFSET_HEADER_SIZE = 20;
inline constexpr UINTN SIGNATURE_LIST_OFFSET_SIGNATURE_SIZE = 24;
inline constexpr UINTN SIGNATURE_LIST_HEADER_SIZE = 28;
inline constexpr UINTN SIGNATURE_OWNER_SIZE = 16;  // EFI_SIGNATURE_DATA.SignatureOwner
static_assert(SIGNATURE_LIST_OFFSET_SIGNATURE_SIZE + 4 == SIGNATURE_LIST_HEADER_SIZE);
