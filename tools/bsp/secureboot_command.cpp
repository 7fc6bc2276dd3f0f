// bsp secureboot: the secure-boot state and keys of the board, through the running driver.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/firmware/flash_smi/flash_firmware.h"
#include "board/firmware/smm/secure_boot_platform.h"
#include "board/profile/file_io.h"
#include "tools/bsp/cli/command.h"
#include "tools/bsp/nvram_image.h"
#include "board/profile/state_directory.h"
#include "tools/bsp/running_board.h"

namespace bsp {
namespace {

const char kUsage[] =
    "usage: bsp secureboot status [OPTIONS]\n"
    "       bsp secureboot enroll PK|KEK|db|dbx FILE.auth [--append] [OPTIONS]\n"
    "       bsp secureboot setup-mode [OPTIONS]\n"
    "       bsp secureboot mode setup|user|audit|deployed [OPTIONS]\n"
    "\n"
    "  status      SetupMode, SecureBoot, AuditMode, DeployedMode, VendorKeys and the\n"
    "              enrolled PK, KEK, db and dbx entries (certificate subjects and hashes)\n"
    "  enroll      write a signed payload (e.g. from sign-efi-sig-list) into the variable;\n"
    "              --append adds to KEK, db or dbx\n"
    "  setup-mode  back to setup mode as the firmware's setup screen does it: reboots,\n"
    "              opens key management during pre-boot, removes PK, closes it, reboots\n"
    "  mode        the deployment mode the board starts in, programmed into its flash as a\n"
    "              factory would (the driver itself never leaves audit or deployed mode)\n"
    "\n"
    "options:\n"
    "  --boot-time   act before exit boot services (default: as the operating system)\n"
    "  --board DIR   board state directory (default: $BSP_BOARD, else\n"
    "                $XDG_STATE_HOME/bsp/board, else ~/.local/state/bsp/board)\n";

constexpr EFI_GUID kImageSecurity = {
    0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}};

struct SignatureType {
    EFI_GUID guid;
    const char* name;
};
const SignatureType kTypes[] = {
    {{0xA5C059A1, 0x94E4, 0x4AA7, {0x87, 0xB5, 0xAB, 0x15, 0x5C, 0x2B, 0xF0, 0x72}}, "x509"},
    {{0xC1C41626, 0x504C, 0x4092, {0xAC, 0xA9, 0x41, 0xF9, 0x36, 0x93, 0x43, 0x28}}, "sha256"},
    {{0x3C5766E8, 0x269C, 0x4E34, {0xAA, 0x14, 0xED, 0x77, 0x6E, 0x85, 0xB3, 0xB6}}, "rsa2048"},
    {{0x3BD2A492, 0x96C0, 0x4079, {0xB4, 0x20, 0xFC, 0xF9, 0x8E, 0xF1, 0x03, 0xED}}, "x509-sha256"},
    {{0x7076876E, 0x80C2, 0x4EE6, {0xAA, 0xD2, 0x28, 0xB3, 0x49, 0xA6, 0x86, 0x5B}}, "x509-sha384"},
    {{0x446DBF63, 0x2502, 0x4CDA, {0xBC, 0xFA, 0x24, 0x65, 0xD2, 0xB0, 0xFE, 0x9D}}, "x509-sha512"},
};

int Failure(const std::string& message) {
    std::fprintf(stderr, "bsp secureboot: %s\n", message.c_str());
    return 1;
}
int UsageError(const std::string& message) {
    std::fprintf(stderr, "bsp secureboot: %s\n\n%s", message.c_str(), kUsage);
    return 2;
}

std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

uint32_t Read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

std::vector<uint8_t> Read(RunningBoard& rb, const std::u16string& name, const EFI_GUID& guid,
                          EFI_STATUS* status = nullptr) {
    std::vector<uint8_t> data;
    EFI_STATUS s = rb.Client().GetVariable(name, guid, nullptr, &data, 0);
    if (s == EFI_BUFFER_TOO_SMALL) s = rb.Client().GetVariable(name, guid, nullptr, &data, data.size());
    if (status != nullptr) *status = s;
    return s == EFI_SUCCESS ? data : std::vector<uint8_t>{};
}

void PrintEntry(const std::string& type, const uint8_t* data, size_t size) {
    if (type == "x509") {
        const unsigned char* p = data;
        X509* cert = d2i_X509(nullptr, &p, static_cast<long>(size));
        unsigned char digest[32];
        unsigned int n = 0;
        EVP_Digest(data, size, digest, &n, EVP_sha256(), nullptr);
        char subject[256] = "(not a certificate)";
        if (cert != nullptr) X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof subject);
        X509_free(cert);
        std::printf("    x509 %s sha256:%s\n", subject, Hex(digest, n).c_str());
    } else {
        std::printf("    %s %s\n", type.c_str(), Hex(data, size).c_str());
    }
}

void PrintLists(const char* label, const std::vector<uint8_t>& data) {
    std::printf("%s:%s\n", label, data.empty() ? " (none)" : "");
    size_t at = 0;
    while (data.size() - at >= 28) {
        uint32_t listSize = Read32(&data[at + 16]), headerSize = Read32(&data[at + 20]);
        uint32_t signatureSize = Read32(&data[at + 24]);
        if (listSize < 28 || listSize > data.size() - at || signatureSize <= 16 ||
            headerSize > listSize - 28) {
            std::printf("    (malformed list at %zu)\n", at);
            return;
        }
        EFI_GUID type;
        std::memcpy(&type, &data[at], 16);
        std::string name = nvram::GuidText(type);
        for (const SignatureType& t : kTypes)
            if (std::memcmp(&t.guid, &type, 16) == 0) name = t.name;
        for (size_t s = at + 28 + headerSize; s + signatureSize <= at + listSize; s += signatureSize) {
            EFI_GUID owner;
            std::memcpy(&owner, &data[s], 16);
            std::printf("  owner %s\n", nvram::GuidText(owner).c_str());
            PrintEntry(name, &data[s + 16], signatureSize - 16);
        }
        at += listSize;
    }
}

int Status(RunningBoard& rb) {
    for (const char16_t* n : {u"SetupMode", u"SecureBoot", u"AuditMode", u"DeployedMode", u"VendorKeys"}) {
        std::vector<uint8_t> v = Read(rb, n, board::kGlobalVariableGuid);
        std::string value = v.empty() ? "(absent)" : std::to_string(v[0]);
        std::printf("%-13s %s\n", (nvram::Utf16ToUtf8(n) + ":").c_str(), value.c_str());
    }
    PrintLists("PK", Read(rb, u"PK", board::kGlobalVariableGuid));
    PrintLists("KEK", Read(rb, u"KEK", board::kGlobalVariableGuid));
    PrintLists("db", Read(rb, u"db", kImageSecurity));
    PrintLists("dbx", Read(rb, u"dbx", kImageSecurity));
    return 0;
}

// A deletion descriptor with no signature: only the key manager may send it, during pre-boot.
std::vector<uint8_t> KeyManagerDeletion() {
    // EFI_TIME 0, then dwLength 24, wRevision 0x200, WIN_CERT_TYPE_EFI_GUID, the PKCS#7 GUID.
    static const uint8_t kHeader[40] = {0,    0,    0,    0,    0,    0,    0,    0,
                                        0,    0,    0,    0,    0,    0,    0,    0,
                                        24,   0,    0,    0,    0x00, 0x02, 0xF1, 0x0E,
                                        0x9D, 0xD2, 0xAF, 0x4A, 0xDF, 0x68, 0xEE, 0x49,
                                        0x8A, 0xA9, 0x34, 0x7D, 0x37, 0x56, 0x65, 0xA7};
    return std::vector<uint8_t>(kHeader, kHeader + sizeof kHeader);
}

int SetupMode(const std::string& boardOption) {
    // Into the firmware's setup screen: a new boot that stays in pre-boot.
    if (std::string error = RunningBoard::Reset(boardOption); !error.empty()) return Failure(error);
    RunningBoard rb(boardOption, RunningBoard::Phase::kPreBoot);
    if (!rb.Ok()) return Failure(rb.Error());
    std::vector<uint8_t> setup = Read(rb, u"SecureBootSetup", board::kSecureBootSetupGuid);
    if (setup.size() < 2) return Failure("this board has no SecureBootSetup");
    std::vector<uint8_t> open = setup;
    open[1] = 1;
    EFI_STATUS s = rb.Client().SetVariable(u"SecureBootSetup", board::kSecureBootSetupGuid, 0x03, open);
    if (s == EFI_SUCCESS) {
        s = rb.Client().SetVariable(u"PK", board::kGlobalVariableGuid, 0x27, KeyManagerDeletion());
        EFI_STATUS closed =
            rb.Client().SetVariable(u"SecureBootSetup", board::kSecureBootSetupGuid, 0x03, setup);
        if (closed != EFI_SUCCESS) return Failure("cannot close key management: " + StatusWords(closed));
    }
    rb.Variables().Reset();
    if (!rb.Save()) return Failure(rb.Error());
    if (s != EFI_SUCCESS) return Failure("cannot remove PK: " + StatusWords(s));
    std::printf("PK removed: the board boots in setup mode\n");
    return 0;
}

// Programs DeploymentModeNv into the board's NVRAM with the store code, past the driver's
// rules, and reboots the board so the driver reads it at its next start.
int FactoryMode(const std::string& boardOption, const std::string& mode) {
    static const char* const kModes[] = {"user", "setup", "audit", "deployed"};
    int value = -1;
    for (int i = 0; i < 4; ++i)
        if (mode == kModes[i]) value = i;
    if (value < 0) return UsageError("mode is setup, user, audit or deployed, not '" + mode + "'");
    if (std::string error = RunningBoard::Reset(boardOption); !error.empty()) return Failure(error);
    std::string error;
    auto dir = board::ResolveStateDirectory(boardOption.empty() ? nullptr : boardOption.c_str(), error);
    std::unique_ptr<board::Board> b = dir.empty() ? nullptr : board::Board::Open(dir, error);
    if (!b) return Failure(error);
    board::FlashFirmware* firmware = board::FlashFirmware::Of(*b);
    if (firmware == nullptr) return Failure("this board has no flash");
    board::FlashChip& chip = firmware->Chip();
    std::vector<uint8_t> bytes(chip.GetBytes(), chip.GetBytes() + chip.Size());
    auto areas = board::nvram::LocateAreas(bytes, error);
    if (!areas) return Failure("the board's NVRAM: " + error + " (run any `bsp var` command first)");
    EFI_STATUS s;
    {
        board::nvram::FlashStore store(bytes.data(), bytes.size());
        s = store.Load(*areas, false);
        if (!EFI_ERROR(s)) {
            s = store.Write(u"DeploymentModeNv", board::kDeploymentModeNvGuid, 0x07,
                            {static_cast<uint8_t>(value)});
        }
    }
    if (s != EFI_SUCCESS) return Failure("cannot program DeploymentModeNv: " + StatusWords(s));
    std::memcpy(chip.GetBytes(), bytes.data(), bytes.size());
    if (!b->Save(error)) return Failure(error);
    std::printf("the board starts in %s mode\n", mode.c_str());
    return 0;
}

int Run(const std::vector<std::string>& args) {
    std::string boardOption, action;
    std::vector<std::string> positional;
    bool append = false, bootTime = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--board" && i + 1 < args.size()) {
            boardOption = args[++i];
        } else if (args[i] == "--append") {
            append = true;
        } else if (args[i] == "--boot-time") {
            bootTime = true;
        } else if (!args[i].empty() && args[i][0] == '-') {
            return UsageError("unknown option '" + args[i] + "'");
        } else if (action.empty()) {
            action = args[i];
        } else {
            positional.push_back(args[i]);
        }
    }
    if (action == "setup-mode") {
        if (!positional.empty()) return UsageError("setup-mode takes no arguments");
        return SetupMode(boardOption);
    }
    if (action == "mode") {
        if (positional.size() != 1) return UsageError("mode needs one of setup, user, audit, deployed");
        return FactoryMode(boardOption, positional[0]);
    }
    if (action != "status" && action != "enroll") {
        return UsageError(action.empty() ? "no action given" : "unknown action '" + action + "'");
    }
    if (action == "status" && !positional.empty()) return UsageError("status takes no arguments");
    std::vector<uint8_t> payload;
    std::u16string name;
    EFI_GUID guid = board::kGlobalVariableGuid;
    if (action == "enroll") {
        if (positional.size() != 2) return UsageError("enroll needs a variable and a file");
        const std::string& v = positional[0];
        if (v != "PK" && v != "KEK" && v != "db" && v != "dbx")
            return UsageError("enroll takes PK, KEK, db or dbx, not '" + v + "'");
        if (append && v == "PK") return UsageError("PK cannot be appended to");
        if (v == "db" || v == "dbx") guid = kImageSecurity;
        name = nvram::Utf8ToUtf16(v);
        if (!board::ReadWholeFile(positional[1], payload)) return Failure("cannot read " + positional[1]);
    }
    RunningBoard rb(boardOption, bootTime ? RunningBoard::Phase::kBootTime : RunningBoard::Phase::kRuntime);
    if (!rb.Ok()) return Failure(rb.Error());
    if (action == "status") {
        int rc = Status(rb);
        if (!rb.Save()) return Failure(rb.Error());
        return rc;
    }
    EFI_STATUS s = rb.Client().SetVariable(name, guid, append ? 0x67 : 0x27, payload);
    if (!rb.Save()) return Failure(rb.Error());
    if (s != EFI_SUCCESS) return Failure("cannot enroll " + positional[0] + ": " + StatusWords(s));
    std::printf("%s enrolled\n", positional[0].c_str());
    return 0;
}

}  // namespace

BSP_COMMAND("secureboot", "secure-boot state and keys: status, enroll, back to setup mode", [](::bsp::cli::Command& c) {
    ::bsp::cli::DeclarePassthrough(c, kUsage, Run);
});

}  // namespace bsp
