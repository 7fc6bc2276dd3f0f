#pragma once
// The structure check of a DER X.509 certificate: every element an X.509 certificate has, in
// order, with the driver's limits. No signature is verified and no trust consulted; only the
// verdict is used by the signature-list check.
#include "varsmm/cert/cert_pool.h"

namespace varsmm {

inline constexpr UINTN CERT_MAX_NAME_ATTRIBUTES = 20;
inline constexpr UINTN CERT_MAX_SERIAL = 20;

// Recognised name attributes.
enum CERT_ATTRIBUTE : UINT8 {
    CertCommonName,
    CertCountry,
    CertLocality,
    CertState,
    CertOrganisation,
    CertOrganisationalUnit,
    CertDomainComponent,
};

struct CERT_NAME_ATTRIBUTE {
    UINT8 Kind;          // CERT_ATTRIBUTE
    const UINT8* Value;  // pool copy, up to the first NUL byte
    UINTN Length;
};

struct CERT_NAME {
    UINTN Count;
    CERT_NAME_ATTRIBUTE Attributes[CERT_MAX_NAME_ATTRIBUTES];
    const UINT8* Email;  // the last e-mail address attribute, or null
    UINTN EmailLength;
};

inline constexpr UINT8 CERT_BASIC_CONSTRAINTS_PRESENT = 0x01;
inline constexpr UINT8 CERT_BASIC_CONSTRAINTS_CA = 0x02;
inline constexpr UINT8 CERT_BASIC_CONSTRAINTS_PATH_LENGTH = 0x04;

// What the check read; nothing outside the check relies on it, tests read it back.
struct CERTIFICATE_RECORD {
    UINT32 Version;  // 0 for v1, 2 for v3
    UINT8 Serial[CERT_MAX_SERIAL];
    UINTN SerialLength;  // leading zero bytes dropped
    CERT_NAME Issuer;
    CERT_NAME Subject;
    UINT64 NotBefore;  // seconds since 1970; 0 for dates before 1970
    UINT64 NotAfter;
    UINT32 KeyUsage;  // the BIT STRING's first two content bytes after the unused-bits octet
    UINT8 BasicConstraints;
    UINTN TbsOffset, TbsLength;
    UINTN SignatureOffset, SignatureLength;
};

// Checks the certificate at data; pool is emptied before and after. With record non-null the
// record is copied out on success (its attribute values point into the pool and are not
// valid afterwards).
bool ParseCertificate(CERT_POOL& pool, const UINT8* data, UINTN length,
                      CERTIFICATE_RECORD* record = nullptr);

}  // namespace varsmm
