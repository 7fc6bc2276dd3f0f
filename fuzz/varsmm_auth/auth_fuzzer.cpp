// Drives authenticated writes through the variable SMI against the driver with the board's
// crypto service, in setup mode so that descriptors, time stamps, signature lists and appends
// are reached without a valid signature, and in user mode once a PK went in. The first byte
// chooses the variable and whether it appends; then come the EFI_TIME, the PKCS#7 length and
// bytes, and the payload. Every answer must be a status the path is allowed to give.
// Also feeds the payload to the signature-list check and the append filter directly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "board/crypto/crypto_service.h"
#include "board/devices/flash_chip.h"
#include "board/firmware/flash_access.h"
#include "board/firmware/smm/smm_environment.h"
#include "board/firmware/smm/variable_smi_client.h"
#include "board/machine/machine.h"
#include "varsmm/auth/signature_lists.h"
#include "varsmm/startup/startup.h"

namespace {

constexpr EFI_GUID kGlobal = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
constexpr EFI_GUID kImageSecurity = {
    0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}};
constexpr EFI_GUID kVendor = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kSecureBootSetup = {
    0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};
constexpr uint8_t kPkcs7Guid[16] = {0x9D, 0xD2, 0xAF, 0x4A, 0xDF, 0x68, 0xEE, 0x49,
                                    0x8A, 0xA9, 0x34, 0x7D, 0x37, 0x56, 0x65, 0xA7};

struct Target {
    const char16_t* name;
    const EFI_GUID* guid;
};
constexpr Target kTargets[] = {{u"PK", &kGlobal},        {u"KEK", &kGlobal},
                               {u"db", &kImageSecurity}, {u"dbx", &kImageSecurity},
                               {u"Private", &kVendor},   {u"OsRecoveryOrder", &kGlobal}};

struct Rig {
    board::Machine machine;
    board::FlashChip chip;
    board::FlashAccess flash{chip};
    board::CryptoService crypto;
    std::unique_ptr<board::SmmEnvironment> env;
    std::unique_ptr<board::VariableSmiClient> client;
    int requests = 0;

    void Start() {
        client.reset();
        env.reset();
        board::SmmOptions options;
        options.smramSize = 4u << 20;
        env = std::make_unique<board::SmmEnvironment>(&flash, options);
        client = std::make_unique<board::VariableSmiClient>(*env);
        crypto.Install(*env);
        if (env->Dispatch(VarsmmDriverEntry) != EFI_SUCCESS) std::abort();
    }
    // A fresh flash in setup mode: SecureBootSetup and no keys.
    void Boot() {
        std::memset(chip.GetBytes() + 0x500000, 0xFF, 0x60000);
        Start();
        client->SetVariable(u"SecureBootSetup", kSecureBootSetup, 0x03, {1, 0, 1, 1, 4, 4, 4});
        Start();
        requests = 0;
    }
};

Rig& GetRig() {
    static Rig* r = [] {
        auto* n = new Rig;
        n->machine.GetLog().SetEnabled(false);
        board::Machine::SetCurrent(&n->machine);
        n->Boot();
        return n;
    }();
    if (r->requests > 500) r->Boot();
    return *r;
}

bool Allowed(EFI_STATUS s) {
    return s == EFI_SUCCESS || s == EFI_INVALID_PARAMETER || s == EFI_SECURITY_VIOLATION ||
           s == EFI_UNSUPPORTED || s == EFI_OUT_OF_RESOURCES || s == EFI_WRITE_PROTECTED ||
           s == EFI_NOT_FOUND || s == EFI_DEVICE_ERROR;
}

void Lists(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> memory(varsmm::CERT_POOL_SIZE);
    varsmm::CERT_POOL pool{memory.data(), 0};
    UINTN count = 0, used = 0;
    if (varsmm::CheckSignatureLists(pool, data, size, &count, &used) == EFI_SUCCESS &&
        used > size) {
        std::abort();
    }
    size_t half = size / 2;
    std::vector<uint8_t> out(half);
    UINTN left = 0;
    varsmm::AppendFilter(data, half, data + half, size - half, out.data(), &left);
    if (left > half) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 18) return 0;
    Rig& r = GetRig();
    uint8_t choice = data[0];
    const Target& t = kTargets[(choice & 0x0F) % (sizeof kTargets / sizeof kTargets[0])];
    uint32_t attributes = 0x27 | ((choice & 0x10) ? 0x40 : 0);
    if (choice & 0x20) attributes &= ~0x04u;  // without runtime access now and then
    size_t p7 = data[17];
    const uint8_t* rest = data + 18;
    size_t restSize = size - 18;
    if (p7 > restSize) p7 = restSize;
    std::vector<uint8_t> request(data + 1, data + 17);  // EFI_TIME
    uint32_t length = static_cast<uint32_t>(24 + p7);
    if ((choice & 0x40) && restSize != 0) length ^= rest[0];  // a dwLength that may not fit
    for (int i = 0; i < 4; ++i) request.push_back(static_cast<uint8_t>(length >> (8 * i)));
    request.insert(request.end(), {0x00, 0x02, 0xF1, 0x0E});
    request.insert(request.end(), kPkcs7Guid, kPkcs7Guid + 16);
    request.insert(request.end(), rest, rest + restSize);
    Lists(rest + p7, restSize - p7);
    EFI_STATUS s = r.client->SetVariable(t.name, *t.guid, attributes, request);
    if (!Allowed(s)) std::abort();
    if (choice == 0xFF) r.env->SignalPreBootEnd();
    ++r.requests;
    return 0;
}
