#pragma once
// The secure-boot state the driver keeps in SMRAM: deployment mode, vendor-keys flag, the
// pre-boot phase, the copy of SecureBootSetup, the crypto service once it is found, and the
// buffers the authentication step works in.
#include "uefi/crypto_service.h"
#include "varsmm/cert/cert_pool.h"

namespace varsmm {

enum DEPLOYMENT_MODE : UINT32 {
    DEPLOYMENT_MODE_USER = 0,
    DEPLOYMENT_MODE_SETUP = 1,
    DEPLOYMENT_MODE_AUDIT = 2,
    DEPLOYMENT_MODE_DEPLOYED = 3,
};

inline constexpr UINTN SECURE_BOOT_SETUP_SIZE = 7;
inline constexpr UINTN AUTH_SCRATCH_SIZE = 0x10000;  // a payload of the largest variable

struct SECURE_BOOT_STATE {
    UINT32 DeploymentMode;
    UINT8 VendorKeys;
    UINT8 PreBoot;
    UINT8 SecureBootSetup[SECURE_BOOT_SETUP_SIZE];
    BOOLEAN Ready;  // SecureBootSetup was read at start: crypto and notifications set up
    CRYPTO_SERVICE_PROTOCOL* Crypto;
    CERT_POOL CertPool;
    UINT8* Scratch;  // AUTH_SCRATCH_SIZE bytes for a filtered append, or null
};

struct VARSMM_DRIVER;

// SetupMode for each deployment mode.
UINT8 SetupModeFor(UINT32 mode);

// Stores the mode in DeploymentModeNv through the core.
EFI_STATUS WriteDeploymentMode(VARSMM_DRIVER& d, UINT32 mode);

// Start-up: the mode (setup or user as PK says, audit and deployed as stored), vendor keys and
// SecureBootSetup; then the crypto service (now or by notification) and the pre-boot-end
// notification.
void SecureBootStartUp(VARSMM_DRIVER& d);
// The end of the pre-boot phase (its notification, or exit boot services when it never came).
void SecureBootPreBootEnd(VARSMM_DRIVER& d);

// PK exists as an authenticated variable outside the defaults: user, audit or deployed mode
// rather than setup mode, and the key that signs for the key variables.
bool PkEnrolled(VARSMM_DRIVER& d);
// Key management without signatures: only during pre-boot, with SecureBootSetup allowing it.
bool KeyManagementAllowed(VARSMM_DRIVER& d);
// Sets a one-byte global state variable (SetupMode, VendorKeys, ...).
EFI_STATUS SetStateByte(VARSMM_DRIVER& d, const CHAR16* name, UINT8 value);

// A protected secure-boot variable: frozen once it exists or the pre-boot phase ended.
bool IsProtectedSecureBootVariable(const CHAR16* name, const EFI_GUID& guid);

}  // namespace varsmm
