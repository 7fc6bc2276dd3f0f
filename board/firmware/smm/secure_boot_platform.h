#pragma once
// The platform's secure-boot part of the boot, around the variable driver: the variables the
// board's firmware leaves in a new NVRAM (SecureBootSetup, DeploymentModeNv, VendorKeysNv),
// and the state variables its secure-boot driver publishes at every boot (SetupMode,
// SecureBoot, AuditMode, DeployedMode, VendorKeys).
#include <cstdint>

#include "uefi/variable_protocols.h"

namespace board {

// {7B59104A-C00D-4158-87FF-F04D6396A915}
inline constexpr EFI_GUID kSecureBootSetupGuid = {
    0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};
// {97E8965F-C761-4F48-B6E4-9FFA9CB2A2D6}
inline constexpr EFI_GUID kDeploymentModeNvGuid = {
    0x97E8965F, 0xC761, 0x4F48, {0xB6, 0xE4, 0x9F, 0xFA, 0x9C, 0xB2, 0xA2, 0xD6}};
// {550E42E1-B6FA-4E99-BBD9-1A901F001D7A}
inline constexpr EFI_GUID kVendorKeysNvGuid = {
    0x550E42E1, 0xB6FA, 0x4E99, {0xBB, 0xD9, 0x1A, 0x90, 0x1F, 0x00, 0x1D, 0x7A}};
inline constexpr EFI_GUID kGlobalVariableGuid = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

enum class DeploymentMode : uint8_t { kUser = 0, kSetup = 1, kAudit = 2, kDeployed = 3 };

// SecureBootSetup as delivered: secure boot enabled, key management closed.
inline constexpr uint8_t kSecureBootSetupDefault[7] = {1, 0, 1, 1, 4, 4, 4};

// Writes the delivery variables that are missing (a new board has no keys: setup mode);
// true when it wrote any, so the driver must start again to read them as a second boot would.
bool SeedSecureBootVariables(const SMM_VARIABLE_PROTOCOL& variables);
// Publishes the state variables of this boot from what the NVRAM holds.
void PublishSecureBootState(const SMM_VARIABLE_PROTOCOL& variables);

}  // namespace board
