/*
 * Fills in missing secure-boot variables and derives the state variables of the current boot from
 * the stored ones. Seeding comes first on a new store, since publishing reads the deployment mode,
 * the vendor-key flag and the setup bytes that seeding writes.
 */
#include "board/firmware/smm/secure_boot_platform.h"

#include <vector>

namespace board {

namespace {

constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kNvBsRt = kNvBs | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

bool Read(const SMM_VARIABLE_PROTOCOL& v, const char16_t* name, const EFI_GUID& guid,
          std::vector<uint8_t>* data) {
    UINTN size = 0;
    UINT32 attributes = 0;
    // Asks with size 0 to learn the length; any answer but "too small" counts as not readable, so
    // an existing variable must hold at least one byte.
    if (v.SmmGetVariable(name, &guid, &attributes, &size, nullptr) != EFI_BUFFER_TOO_SMALL) {
        return false;
    }
    data->resize(size);
    return v.SmmGetVariable(name, &guid, &attributes, &size, data->data()) == EFI_SUCCESS;
}

bool SeedOne(const SMM_VARIABLE_PROTOCOL& v, const char16_t* name, const EFI_GUID& guid,
             UINT32 attributes, const std::vector<uint8_t>& value) {
    std::vector<uint8_t> current;
    // An existing value is left alone, whatever it holds, so user settings survive later boots.
    if (Read(v, name, guid, &current)) return false;
    v.SmmSetVariable(name, &guid, attributes, value.size(), value.data());
    return true;
}

uint8_t FirstByte(const SMM_VARIABLE_PROTOCOL& v, const char16_t* name, const EFI_GUID& guid,
                  uint8_t otherwise) {
    std::vector<uint8_t> data;
    return Read(v, name, guid, &data) && !data.empty() ? data[0] : otherwise;
}

}  // namespace

bool SeedSecureBootVariables(const SMM_VARIABLE_PROTOCOL& v) {
    bool wrote = SeedOne(v, u"SecureBootSetup", kSecureBootSetupGuid, kNvBs,
                         {std::begin(kSecureBootSetupDefault), std::end(kSecureBootSetupDefault)});
    // The |= form runs every seeding step; a short-circuit || would stop after the first write.
    wrote |= SeedOne(v, u"DeploymentModeNv", kDeploymentModeNvGuid, kNvBsRt,
                     {static_cast<uint8_t>(DeploymentMode::kSetup)});
    wrote |= SeedOne(v, u"VendorKeysNv", kVendorKeysNvGuid, kNvBs, {1});
    return wrote;
}

void PublishSecureBootState(const SMM_VARIABLE_PROTOCOL& v) {
    // A missing mode counts as 0, user mode.
    uint8_t mode = FirstByte(v, u"DeploymentModeNv", kDeploymentModeNvGuid, 0);
    std::vector<uint8_t> pk, setup;
    bool hasPk = Read(v, u"PK", kGlobalVariableGuid, &pk);
    bool enabled = Read(v, u"SecureBootSetup", kSecureBootSetupGuid, &setup) && !setup.empty() &&
                   setup[0] == 1;
    const uint8_t setupMode = (mode == 1 || mode == 2) ? 1 : 0;
    // SecureBoot needs a PK, a mode of 0 or 3 and a first setup byte of 1. Right after seeding the
    // mode is 1, so SetupMode is 1, SecureBoot, AuditMode and DeployedMode are 0 and VendorKeys is
    // 1.
    const struct {
        const char16_t* name;
        uint8_t value;
    } state[] = {
        {u"SetupMode", setupMode},
        {u"SecureBoot", static_cast<uint8_t>(hasPk && setupMode == 0 && enabled ? 1 : 0)},
        {u"AuditMode", static_cast<uint8_t>(mode == 2 ? 1 : 0)},
        {u"DeployedMode", static_cast<uint8_t>(mode == 3 ? 1 : 0)},
        {u"VendorKeys", FirstByte(v, u"VendorKeysNv", kVendorKeysNvGuid, 1)},
    };
    for (const auto& s : state) {
        // Written without the non-volatile attribute, so the values must be published again at
        // each boot.
        v.SmmSetVariable(s.name, &kGlobalVariableGuid, kBsRt, 1, &s.value);
    }
}

}  // namespace board
