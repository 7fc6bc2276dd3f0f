#include "varsmm/auth/secure_boot_state.h"

#include "varsmm/auth/auth_guids.h"
#include "varsmm/env/smm_env.h"
#include "varsmm/services/driver_state.h"
#include "varsmm/services/name_rules.h"
#include "varsmm/services/variable_guids.h"
#include "varsmm/services/variable_services.h"
#include "varsmm/store/byte_io.h"
#include "varsmm/store/store_access.h"
#include "varsmm/store/stored_copy.h"

namespace varsmm {

namespace {

// The second byte is the key-management switch and is 0 here, so falling back to these defaults
// closes key management.
constexpr UINT8 kSecureBootSetupDefault[SECURE_BOOT_SETUP_SIZE] = {1, 0, 1, 1, 4, 4, 4};
constexpr UINTN kKeyManagementByte = 1;
// Indexed by DEPLOYMENT_MODE: user 0, setup 1, audit 1, deployed 0.
constexpr UINT8 kSetupModeForMode[4] = {0, 1, 1, 0};

constexpr const CHAR16* kProtectedGlobals[] = {
    u"SetupMode",  u"SecureBoot", u"AuditMode",  u"DeployedMode", u"VendorKeys", u"SignatureSupport",
    u"dbDefault",  u"dbxDefault", u"dbtDefault", u"dbrDefault",   u"PKDefault",  u"KEKDefault"};

// The first byte of a variable as a reader sees it (a default counts), or false when it is
// absent or empty.
bool ReadFirstByte(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid, UINT8* value) {
    VARIABLE_REF copy{};
    const UINT8* data = nullptr;
    UINTN size = 0;
    if (!FindStoredCopy(d.Store, name, guid, DEFAULTS_COUNTED, &copy, &data, &size) || size == 0) {
        return false;
    }
    *value = data[0];
    return true;
}

// Refreshes the copy from SecureBootSetup; false when it cannot be read as 7 bytes or less.
bool ReadSecureBootSetup(VARSMM_DRIVER& d, UINT32* attributes) {
    // Reading into a local buffer first keeps the driver's copy unchanged when the read fails, for
    // instance on a variable longer than 7 bytes.
    UINT8 buffer[SECURE_BOOT_SETUP_SIZE];
    UINTN size = sizeof buffer;
    if (ReadStoredVariable(d, u"SecureBootSetup", SECURE_BOOT_SETUP_GUID, attributes, &size,
                           buffer) != EFI_SUCCESS) {
        return false;
    }
    CopyMem(d.SecureBoot.SecureBootSetup, buffer, size);
    return true;
}

// The mode a start begins in. Setup and user mode are what PK says (enrolled: user, else
// setup), whatever DeploymentModeNv holds, and so is the mode when it holds nothing known;
// audit and deployed mode, which no key write leaves, are kept as stored.
UINT32 StartUpMode(bool stored, UINT8 value, bool pkEnrolled) {
    if (stored && (value == DEPLOYMENT_MODE_AUDIT || value == DEPLOYMENT_MODE_DEPLOYED)) {
        return value;
    }
    return pkEnrolled ? DEPLOYMENT_MODE_USER : DEPLOYMENT_MODE_SETUP;
}

EFI_STATUS EFIAPI CryptoServiceNotify(const EFI_GUID*, VOID* iface, EFI_HANDLE) {
    VARSMM_DRIVER& d = Driver();
    // The first service found stays in use; a later installation does not replace it.
    if (d.SecureBoot.Crypto == nullptr) {
        d.SecureBoot.Crypto = static_cast<CRYPTO_SERVICE_PROTOCOL*>(iface);
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PreBootEndNotify(const EFI_GUID*, VOID*, EFI_HANDLE) {
    SecureBootPreBootEnd(Driver());
    return EFI_SUCCESS;
}

}  // namespace

bool PkEnrolled(VARSMM_DRIVER& d) {
    VARIABLE_REF pk{};
    return FindStoredCopy(d.Store, u"PK", EFI_GLOBAL_VARIABLE_GUID, DEFAULTS_IGNORED, &pk) &&
           (RecordAttributes(pk.Head) & NVAR_AUTH_WRITE) != 0;
}

// A mode outside the table gives 0, the same answer as user mode.
UINT8 SetupModeFor(UINT32 mode) { return mode < 4 ? kSetupModeForMode[mode] : 0; }

EFI_STATUS WriteDeploymentMode(VARSMM_DRIVER& d, UINT32 mode) {
    constexpr UINT32 kAttributes =
        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    UINT8 value = static_cast<UINT8>(mode);
    const VARIABLE_WRITE w{
        u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID, kAttributes, &value, 1, nullptr};
    return SetVariableCore(d, w);
}

void SecureBootStartUp(VARSMM_DRIVER& d) {
    SECURE_BOOT_STATE& sb = d.SecureBoot;
    sb.VendorKeys = 1;
    sb.PreBoot = 1;
    CopyMem(sb.SecureBootSetup, kSecureBootSetupDefault, SECURE_BOOT_SETUP_SIZE);
    UINT8 value = 0;
    bool stored = ReadFirstByte(d, u"DeploymentModeNv", DEPLOYMENT_MODE_NV_GUID, &value);
    sb.DeploymentMode = StartUpMode(stored, value, PkEnrolled(d));
    // A stored mode that disagrees (a mode write that failed or was cut off after its key
    // write, or a value outside the four) is written back, so that every reader of
    // DeploymentModeNv sees the mode the keys are in. A missing one is left to the first
    // transition, which creates it.
    if (stored && value != sb.DeploymentMode) (void)WriteDeploymentMode(d, sb.DeploymentMode);
    if (ReadFirstByte(d, u"VendorKeysNv", VENDOR_KEYS_NV_GUID, &value)) sb.VendorKeys = value;
    if (!ReadSecureBootSetup(d, nullptr)) return;
    sb.Ready = 1;
    sb.CertPool.Base = static_cast<UINT8*>(PoolAllocate(d.Store.Env, CERT_POOL_SIZE));
    sb.Scratch = static_cast<UINT8*>(PoolAllocate(d.Store.Env, AUTH_SCRATCH_SIZE));
    VOID* registration = nullptr;
    VOID* iface = nullptr;
    if (d.Smst->SmmLocateProtocol(&CRYPTO_SERVICE_GUID, nullptr, &iface) == EFI_SUCCESS &&
        iface != nullptr) {
        sb.Crypto = static_cast<CRYPTO_SERVICE_PROTOCOL*>(iface);
    } else if (d.Smst->SmmRegisterProtocolNotify != nullptr) {
        d.Smst->SmmRegisterProtocolNotify(&CRYPTO_SERVICE_GUID, CryptoServiceNotify,
                                          &registration);
    }
    if (d.Smst->SmmRegisterProtocolNotify != nullptr) {
        d.Smst->SmmRegisterProtocolNotify(&PREBOOT_END_GUID, PreBootEndNotify, &registration);
    }
}

void SecureBootPreBootEnd(VARSMM_DRIVER& d) {
    // Makes a second call harmless, as the end can be signalled by the notification and by exit
    // boot services.
    if (!d.SecureBoot.PreBoot) return;
    // Cleared before the write, so KeyManagementAllowed already refuses while SetVariableCore
    // runs.
    d.SecureBoot.PreBoot = 0;
    UINT8 zero = 0;
    const VARIABLE_WRITE w{u"AuthVarPreBootPhase", SECURE_BOOT_SETUP_GUID,
                           EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, &zero, 1,
                           nullptr};
    (void)SetVariableCore(d, w);
}

bool KeyManagementAllowed(VARSMM_DRIVER& d) {
    SECURE_BOOT_STATE& sb = d.SecureBoot;
    // Ends the matter before the store is read: after pre-boot no content of SecureBootSetup can
    // reopen key management.
    if (!sb.PreBoot) return false;
    // The copy is only as good as the variable behind it: once SecureBootSetup is gone or
    // unreadable, key management closes instead of trusting an old copy.
    UINT32 attributes = 0;
    if (!ReadSecureBootSetup(d, &attributes)) {
        CopyMem(sb.SecureBootSetup, kSecureBootSetupDefault, SECURE_BOOT_SETUP_SIZE);
        return false;
    }
    return sb.SecureBootSetup[kKeyManagementByte] == 1;
}

// Takes one of three ways: patches a plain volatile record in place, removes a copy held in
// another store and creates a new one, or passes the write to SetVariableCore when the variable is
// absent or its volatile record is not plain.
EFI_STATUS SetStateByte(VARSMM_DRIVER& d, const CHAR16* name, UINT8 value) {
    constexpr UINT32 kVolatileState = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    VARIABLE_REF first{}, active{};
    if (FindVariable(d.Store, name, EFI_GLOBAL_VARIABLE_GUID, &first, &active) == EFI_SUCCESS &&
        active.Store != nullptr) {
        const UINT8* data = nullptr;
        UINTN size = 0;
        // Only a plain one-byte record of the volatile store is patched in place.
        if (active.Store == d.Store.VolatileStore && RecordData(active.Last, &data, &size) &&
            size == 1 && (RecordAttributes(active.Last) & NVAR_EXT_HEADER) == 0 &&
            active.Store->Ops != nullptr) {
            // RecordData points into the store image, so this is the address of the value byte
            // itself.
            UINT8* at = const_cast<UINT8*>(data);
            NVRAM_STORE_OPS* ops = active.Store->Ops;
            bool ok = ops->BeginWrite(ops, at, 1) && ops->Write(ops, at, 1, &value);
            // EndWrite stands left of the && so that it runs even when BeginWrite or Write failed;
            // the earlier failure still makes ok false.
            ok = ops->EndWrite(ops, at, 1) && ok;
            if (!ok) return EFI_DEVICE_ERROR;
            // This path bypasses SetVariableCore, so the hook is called here with the attributes
            // and size of the write.
            if (d.AfterWrite != nullptr) d.AfterWrite(d, kVolatileState, 1);
            return EFI_SUCCESS;
        }
        // A copy elsewhere (flash-backed from an earlier firmware, or not one plain byte)
        // would disagree with flash if patched: it is removed and the state made anew.
        if (active.Store != d.Store.VolatileStore) {
            // No attributes and no data is the UEFI form of a deletion. If it fails, the function
            // stops rather than create a second copy beside the old one.
            const VARIABLE_WRITE remove{name, EFI_GLOBAL_VARIABLE_GUID, 0, nullptr, 0, nullptr};
            EFI_STATUS s = SetVariableCore(d, remove);
            if (s != EFI_SUCCESS) return s;
        }
    }
    const VARIABLE_WRITE w{name, EFI_GLOBAL_VARIABLE_GUID, kVolatileState, &value, 1, nullptr};
    return SetVariableCore(d, w);
}

// Name and GUID must both match: SetupMode under an unrelated GUID is an ordinary variable. PK and
// KEK are not in the list, as SecureBootKeyHandler deals with them.
bool IsProtectedSecureBootVariable(const CHAR16* name, const EFI_GUID& guid) {
    if (SameGuid(guid, EFI_GLOBAL_VARIABLE_GUID)) {
        for (const CHAR16* n : kProtectedGlobals) {
            if (StrEqual16(name, n)) return true;
        }
        return false;
    }
    return (SameGuid(guid, DEPLOYMENT_MODE_NV_GUID) && StrEqual16(name, u"DeploymentModeNv")) ||
           (SameGuid(guid, VENDOR_KEYS_NV_GUID) && StrEqual16(name, u"VendorKeysNv"));
}

}  // namespace varsmm
