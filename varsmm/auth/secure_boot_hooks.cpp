#include "varsmm/auth/secure_boot_hooks.h"

#include "uefi/authenticated_variable.h"
#include "varsmm/auth/auth_guids.h"
#include "varsmm/auth/secure_boot_state.h"
#include "varsmm/auth/variable_kind.h"
#include "varsmm/services/variable_services.h"
#include "varsmm/store/byte_io.h"
#include "varsmm/store/store_access.h"

namespace varsmm {

namespace {

// A PK request that leaves no PK: no boot-service access, or nothing after the descriptor.
bool RemovesPk(UINT32 attributes, UINTN size, const VOID* data) {
    if ((attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0 || size == 0 || data == nullptr) {
        return true;
    }
    if (size < AUTH2_MIN_SIZE) return false;
    const UINT8* cert = static_cast<const UINT8*>(data) + AUTH2_OFFSET_AUTH_INFO;
    return Read32(cert + WIN_CERT_OFFSET_LENGTH) == size - AUTH2_OFFSET_AUTH_INFO;
}

EFI_STATUS WriteOneByte(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid,
                        UINT32 attributes, UINT8 value) {
    const VARIABLE_WRITE w{name, guid, attributes, &value, 1, nullptr};
    return SetVariableCore(d, w);
}

// Moves to the target mode: DeploymentModeNv first, the in-memory mode only when it is stored.
EFI_STATUS ChangeMode(VARSMM_DRIVER& d, UINT32 target) {
    SECURE_BOOT_STATE& sb = d.SecureBoot;
    if (sb.DeploymentMode >= DEPLOYMENT_MODE_AUDIT) return EFI_INVALID_PARAMETER;
    // When the mode cannot be stored the key write stands and its error is the answer; the
    // next start takes the mode from PK and stores it.
    EFI_STATUS s = WriteDeploymentMode(d, target);
    if (s != EFI_SUCCESS) return s;
    UINT32 from = sb.DeploymentMode;
    sb.DeploymentMode = target;
    bool setupModeChanges = from == DEPLOYMENT_MODE_USER ? target == DEPLOYMENT_MODE_SETUP ||
                                                               target == DEPLOYMENT_MODE_AUDIT
                                                         : target == DEPLOYMENT_MODE_USER;
    return setupModeChanges ? SetStateByte(d, u"SetupMode", SetupModeFor(target)) : EFI_SUCCESS;
}

}  // namespace

EFI_STATUS SecureBootKeyHandler(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid,
                                UINT32 attributes, UINTN size, const VOID* data) {
    AUTH_VARIABLE_KIND kind = AuthVariableKind(name, guid);
    if (!IsKeyVariableKind(kind)) return EFI_UNSUPPORTED;
    SECURE_BOOT_STATE& sb = d.SecureBoot;
    bool pk = kind == AUTH_KIND_PK;
    // Audit mode cannot take a PK and deployed mode cannot lose it through this driver: such a
    // request is refused before anything is written, so store and answer agree.
    if (pk && sb.DeploymentMode == DEPLOYMENT_MODE_AUDIT && !RemovesPk(attributes, size, data)) {
        return EFI_INVALID_PARAMETER;
    }
    if (pk && sb.DeploymentMode == DEPLOYMENT_MODE_DEPLOYED && RemovesPk(attributes, size, data)) {
        return EFI_INVALID_PARAMETER;
    }
    const VARIABLE_WRITE w{name, guid, attributes, data, size, nullptr};
    EFI_STATUS s = SetVariableCore(d, w);
    if (s != EFI_SUCCESS) return s;

    // The mode tested is the one the write was made in, since ChangeMode runs later: removing PK
    // in user mode still clears the flag. Results of the two writes are dropped because the key
    // itself is already stored.
    if (sb.VendorKeys && KeyManagementAllowed(d) &&
        (sb.DeploymentMode == DEPLOYMENT_MODE_USER ||
         sb.DeploymentMode == DEPLOYMENT_MODE_DEPLOYED)) {
        sb.VendorKeys = 0;
        (void)WriteOneByte(d, u"VendorKeysNv", VENDOR_KEYS_NV_GUID,
                           EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, 0);
        (void)SetStateByte(d, u"VendorKeys", 0);
    }
    if (!pk) return EFI_SUCCESS;
    // The store decides here, not the request, so replacing PK in user mode finds it enrolled and
    // changes nothing.
    bool enrolled = PkEnrolled(d);
    if (enrolled && sb.DeploymentMode == DEPLOYMENT_MODE_SETUP) {
        return ChangeMode(d, DEPLOYMENT_MODE_USER);
    }
    if (!enrolled && sb.DeploymentMode == DEPLOYMENT_MODE_USER) {
        return ChangeMode(d, DEPLOYMENT_MODE_SETUP);
    }
    return EFI_SUCCESS;
}

EFI_STATUS SecureBootStateGuard(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid,
                                UINT32, UINTN, const VOID*) {
    if (!IsProtectedSecureBootVariable(name, guid)) return EFI_UNSUPPORTED;
    VARIABLE_REF first{}, active{};
    bool exists = FindVariable(d.Store, name, guid, &first, &active) == EFI_SUCCESS;
    // A protected variable can thus be created once, during pre-boot.
    if (exists || !d.SecureBoot.PreBoot) return EFI_WRITE_PROTECTED;
    return EFI_UNSUPPORTED;
}

}  // namespace varsmm
