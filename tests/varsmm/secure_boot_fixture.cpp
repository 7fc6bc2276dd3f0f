#include "tests/varsmm/secure_boot_fixture.h"

#include <cstring>

#include "varsmm/startup/startup.h"

namespace varsmm_test {

EFI_STATUS SecureBootTest::boot(const SecureBootSeed& seed, bool crypto) {
    std::vector<ImageVariable> vars = seed.extra;
    if (seed.secureBootSetup) {
        vars.push_back({"SecureBootSetup", kSecureBootSetup, NV_BS,
                        {1, seed.keyManagement, 1, 1, 4, 4, 4}});
    }
    if (seed.mode >= 0) {
        vars.push_back({"DeploymentModeNv", kDeploymentModeNv, NV_BS_RT,
                        {static_cast<uint8_t>(seed.mode)}});
    }
    Bytes nv = volumeImage(vars);
    std::memcpy(chip().bytes() + 0x500000, nv.data(), nv.size());
    return reboot(crypto);
}

EFI_STATUS SecureBootTest::reboot(bool crypto) {
    prepare();
#if BSP_BOARD_HAS_CRYPTO
    crypto_ = std::make_unique<board::CryptoService>();
    if (crypto) crypto_->Install(env());
#else
    (void)crypto;
#endif
    return start();
}

uint8_t SecureBootTest::byteOf(const std::string& name, const EFI_GUID& guid) {
    Bytes d = dataOf(name, guid);
    return d.empty() ? 0xEE : d[0];
}

Bytes SecureBootTest::dataOf(const std::string& name, const EFI_GUID& guid) {
    Bytes d;
    return get(name, guid, &d) == EFI_SUCCESS ? d : Bytes{};
}

}  // namespace varsmm_test
