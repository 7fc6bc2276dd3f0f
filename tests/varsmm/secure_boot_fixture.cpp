/*
 * Boot writes a seeded variable volume into the flash image, then hands over to Reboot, which
 * starts the driver on whatever flash holds.
 */
#include "tests/varsmm/secure_boot_fixture.h"

#include <cstring>

#include "varsmm/startup/startup.h"

namespace varsmm_test {

EFI_STATUS SecureBootTest::Boot(const SecureBootSeed& seed, bool crypto) {
    std::vector<ImageVariable> vars = seed.extra;
    if (seed.secureBootSetup) {
        vars.push_back({"SecureBootSetup", kSecureBootSetup, kNvBs,
                        {1, seed.keyManagement, 1, 1, 4, 4, 4}});
    }
    // A mode such as 7 is stored unchecked, so tests can seed unknown modes.
    if (seed.mode >= 0) {
        vars.push_back({"DeploymentModeNv", kDeploymentModeNv, kNvBsRt,
                        {static_cast<uint8_t>(seed.mode)}});
    }
    Bytes nv = VolumeImage(vars);
    std::memcpy(Chip().GetBytes() + 0x500000, nv.data(), nv.size());
    return Reboot(crypto);
}

EFI_STATUS SecureBootTest::Reboot(bool crypto) {
    Prepare();
#if BSP_BOARD_HAS_CRYPTO
    // Built even when crypto is false, so a test can still install it after the driver has
    // started.
    crypto_ = std::make_unique<board::CryptoService>();
    if (crypto) crypto_->Install(Env());
#else
    (void)crypto;
#endif
    return Start();
}

uint8_t SecureBootTest::ByteOf(const std::string& name, const EFI_GUID& guid) {
    Bytes d = DataOf(name, guid);
    return d.empty() ? 0xEE : d[0];
}

Bytes SecureBootTest::DataOf(const std::string& name, const EFI_GUID& guid) {
    Bytes d;
    // Every failed read, not just a missing variable, comes back empty, and ByteOf then gives
    // 0xEE.
    return Get(name, guid, &d) == EFI_SUCCESS ? d : Bytes{};
}

}  // namespace varsmm_test
