#pragma once
// The signature checks of authenticated writes through the platform's crypto service.
#include "uefi/authenticated_variable.h"
#include "varsmm/auth/variable_kind.h"
#include "varsmm/services/driver_state.h"

namespace varsmm {

// What a time-based descriptor signs.
struct SIGNED_CONTENT {
    const CHAR16* Name;
    const EFI_GUID* Guid;
    UINT32 Attributes;
    const UINT8* Time;  // EFI_TIME
    const UINT8* Payload;
    UINTN PayloadSize;
};

// Verifies the PKCS#7 data over the content against the keys of the kind. For the signer
// kind, identity receives the signer's 32-byte identity digest. EFI_UNSUPPORTED for a digest
// algorithm the service names other than SHA-256/384/512, EFI_SECURITY_VIOLATION for any other
// failure, data the service cannot name an algorithm for included.
EFI_STATUS VerifyTimeBasedSignature(VARSMM_DRIVER& d, AUTH_VARIABLE_KIND kind,
                                    const SIGNED_CONTENT& content, const UINT8* pkcs7,
                                    UINTN pkcs7Size, UINT8 identity[SHA256_DIGEST_SIZE]);

// SHA-256 over the chunks through the crypto service.
bool Sha256(VARSMM_DRIVER& d, UINTN count, const VOID* const* chunks, const UINTN* sizes,
            UINT8 digest[SHA256_DIGEST_SIZE]);

}  // namespace varsmm
