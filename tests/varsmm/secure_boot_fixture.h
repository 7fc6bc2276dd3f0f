#pragma once
// The driver on a board whose firmware left SecureBootSetup and a deployment mode in flash,
// with the platform's crypto service, and keys made with the standard tools.
#include <memory>

#include "support/secure_boot_keys.h"
#include "tests/varsmm/driver_fixture.h"

#if BSP_BOARD_HAS_CRYPTO
#include "board/crypto/crypto_service.h"
#endif

namespace varsmm_test {

inline constexpr EFI_GUID kImageSecurity = {
    0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}};
inline constexpr EFI_GUID kDeploymentModeNv = {
    0x97E8965F, 0xC761, 0x4F48, {0xB6, 0xE4, 0x9F, 0xFA, 0x9C, 0xB2, 0xA2, 0xD6}};
inline constexpr EFI_GUID kVendorKeysNv = {
    0x550E42E1, 0xB6FA, 0x4E99, {0xBB, 0xD9, 0x1A, 0x90, 0x1F, 0x00, 0x1D, 0x7A}};
inline constexpr EFI_GUID kSecureBootSetup = {
    0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};
inline constexpr uint32_t kTimeAuth = 0x27;  // NV, BS, RT, time-based
inline constexpr uint32_t kAppend = 0x40;

struct SecureBootSeed {
    int mode = 1;                       // DeploymentModeNv; -1: absent
    uint8_t keyManagement = 0;          // byte 1 of SecureBootSetup
    bool secureBootSetup = true;        // SecureBootSetup present
    std::vector<ImageVariable> extra;   // further variables in flash
};

class SecureBootTest : public DriverTest {
  protected:
    // Seeds the flash and starts the driver, with the crypto service unless told otherwise.
    EFI_STATUS Boot(const SecureBootSeed& seed = {}, bool crypto = true);
    // Starts the driver again from what flash holds now.
    EFI_STATUS Reboot(bool crypto = true);

    EFI_STATUS SetAuth(const std::string& name, const EFI_GUID& guid, const Bytes& auth,
                       uint32_t attributes = kTimeAuth) {
        return Set(name, guid, attributes, auth);
    }
    uint8_t ByteOf(const std::string& name, const EFI_GUID& guid);  // 0xEE when absent
    Bytes DataOf(const std::string& name, const EFI_GUID& guid);    // empty when absent

    bsp_test::KeyWorkshop keys_;
#if BSP_BOARD_HAS_CRYPTO
    std::unique_ptr<board::CryptoService> crypto_;
#endif
};

}  // namespace varsmm_test
