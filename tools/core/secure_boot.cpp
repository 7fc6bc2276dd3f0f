#include "tools/core/secure_boot.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>

#include "board/firmware/flash_smi/flash_firmware.h"
#include "board/firmware/smm/secure_boot_platform.h"
#include "board/nvram/flash_store.h"
#include "tools/core/efi_status.h"
#include "tools/core/guid_text.h"
#include "tools/core/hex_bytes.h"
#include "tools/core/variable_names.h"

namespace bsp::core {
namespace {

struct SignatureType {
    EFI_GUID guid;
    const char* name;
};
constexpr SignatureType kTypes[] = {
    {{0xA5C059A1, 0x94E4, 0x4AA7, {0x87, 0xB5, 0xAB, 0x15, 0x5C, 0x2B, 0xF0, 0x72}}, "x509"},
    {{0xC1C41626, 0x504C, 0x4092, {0xAC, 0xA9, 0x41, 0xF9, 0x36, 0x93, 0x43, 0x28}}, "sha256"},
    {{0x3C5766E8, 0x269C, 0x4E34, {0xAA, 0x14, 0xED, 0x77, 0x6E, 0x85, 0xB3, 0xB6}}, "rsa2048"},
    {{0x3BD2A492, 0x96C0, 0x4079, {0xB4, 0x20, 0xFC, 0xF9, 0x8E, 0xF1, 0x03, 0xED}}, "x509-sha256"},
    {{0x7076876E, 0x80C2, 0x4EE6, {0xAA, 0xD2, 0x28, 0xB3, 0x49, 0xA6, 0x86, 0x5B}}, "x509-sha384"},
    {{0x446DBF63, 0x2502, 0x4CDA, {0xBC, 0xFA, 0x24, 0x65, 0xD2, 0xB0, 0xFE, 0x9D}}, "x509-sha512"},
};

constexpr const char16_t* kModeNames[] = {u"SetupMode", u"SecureBoot", u"AuditMode",
                                          u"DeployedMode", u"VendorKeys"};
constexpr const char* kModeTexts[] = {"SetupMode", "SecureBoot", "AuditMode", "DeployedMode",
                                      "VendorKeys"};
constexpr const char* kDatabases[] = {"PK", "KEK", "db", "dbx"};
constexpr size_t kListHeader = 28;  // SignatureType, ListSize, HeaderSize, SignatureSize

uint32_t Read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

EFI_GUID DatabaseGuid(const std::string& name) {
    return name == "db" || name == "dbx" ? kImageSecurityGuid : kGlobalVariableGuid;
}

std::vector<uint8_t> Read(RunningBoard& board, const std::u16string& name, const EFI_GUID& guid) {
    std::vector<uint8_t> data;
    EFI_STATUS s = board.Client().GetVariable(name, guid, nullptr, &data, 0);
    if (s == EFI_BUFFER_TOO_SMALL)
        s = board.Client().GetVariable(name, guid, nullptr, &data, data.size());
    return s == EFI_SUCCESS ? data : std::vector<uint8_t>{};
}

SignatureEntry Entry(const std::string& type, const EFI_GUID& owner, const uint8_t* data,
                     size_t size) {
    SignatureEntry e{type, owner, "", ""};
    if (type != "x509") {
        e.digest = HexString(std::vector<uint8_t>(data, data + size));
        return e;
    }
    const unsigned char* p = data;
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(size));
    unsigned char digest[32];
    unsigned int n = 0;
    EVP_Digest(data, size, digest, &n, EVP_sha256(), nullptr);
    char subject[256] = "(not a certificate)";
    if (cert != nullptr) X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof subject);
    X509_free(cert);
    e.subject = subject;
    e.digest = HexString(std::vector<uint8_t>(digest, digest + n));
    return e;
}

KeyDatabase Lists(const std::string& name, const std::vector<uint8_t>& data) {
    KeyDatabase db{name, {}, std::nullopt};
    size_t at = 0;
    while (data.size() - at >= kListHeader) {
        const uint32_t listSize = Read32(&data[at + 16]), headerSize = Read32(&data[at + 20]);
        const uint32_t signatureSize = Read32(&data[at + 24]);
        if (listSize < kListHeader || listSize > data.size() - at || signatureSize <= 16 ||
            headerSize > listSize - kListHeader) {
            db.malformedAt = at;
            return db;
        }
        EFI_GUID type;
        std::memcpy(&type, &data[at], 16);
        std::string typeName = GuidText(type);
        for (const SignatureType& t : kTypes)
            if (SameGuid(t.guid, type)) typeName = t.name;
        for (size_t s = at + kListHeader + headerSize; s + signatureSize <= at + listSize;
             s += signatureSize) {
            EFI_GUID owner;
            std::memcpy(&owner, &data[s], 16);
            db.entries.push_back(Entry(typeName, owner, &data[s + 16], signatureSize - 16));
        }
        at += listSize;
    }
    return db;
}

// A deletion descriptor with no signature: only the key manager may send it, during pre-boot.
std::vector<uint8_t> KeyManagerDeletion() {
    // EFI_TIME 0, then dwLength 24, wRevision 0x200, WIN_CERT_TYPE_EFI_GUID, the PKCS#7 GUID.
    static const uint8_t kHeader[40] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                        0,    0,    0,    0,    0,    0,    24,   0,    0,    0,
                                        0x00, 0x02, 0xF1, 0x0E, 0x9D, 0xD2, 0xAF, 0x4A, 0xDF, 0x68,
                                        0xEE, 0x49, 0x8A, 0xA9, 0x34, 0x7D, 0x37, 0x56, 0x65, 0xA7};
    return std::vector<uint8_t>(kHeader, kHeader + sizeof kHeader);
}

constexpr uint32_t kTimeBasedWrite = 0x27;  // nv, bs, rt, time
constexpr uint32_t kAppendWrite = 0x67;     // and append

}  // namespace

SecureBootStatus ReadSecureBoot(RunningBoard& board) {
    SecureBootStatus status;
    for (size_t i = 0; i < std::size(kModeNames); ++i) {
        const std::vector<uint8_t> v = Read(board, kModeNames[i], board::kGlobalVariableGuid);
        status.modes.push_back(
            {kModeTexts[i], v.empty() ? std::nullopt : std::optional<uint8_t>(v[0])});
    }
    for (const char* name : kDatabases) {
        const std::u16string wide(name, name + std::strlen(name));
        status.databases.push_back(Lists(name, Read(board, wide, DatabaseGuid(name))));
    }
    return status;
}

std::optional<uint8_t> ModeValue(const SecureBootStatus& status, const std::string& name) {
    for (const ModeVariable& m : status.modes)
        if (name == m.name) return m.value;
    return std::nullopt;
}

bool IsKeyDatabase(const std::string& name) {
    for (const char* d : kDatabases)
        if (name == d) return true;
    return false;
}

EFI_STATUS Enroll(RunningBoard& board, const std::string& database,
                  const std::vector<uint8_t>& payload, bool append) {
    const std::u16string name(database.begin(), database.end());
    return board.Client().SetVariable(name, DatabaseGuid(database),
                                      append ? kAppendWrite : kTimeBasedWrite, payload);
}

bool EnterSetupMode(const std::string& boardOption, bool& created, std::string& error) {
    // Into the firmware's setup screen: a new boot that stays in pre-boot.
    if (!ResetBoard(boardOption, created, error)) return false;
    RunningBoard board(boardOption, RunningBoard::Phase::kPreBoot);
    if (!board.Ok()) {
        error = board.Error();
        return false;
    }
    const std::vector<uint8_t> setup = Read(board, u"SecureBootSetup", board::kSecureBootSetupGuid);
    if (setup.size() < 2) {
        error = "this board has no SecureBootSetup";
        return false;
    }
    std::vector<uint8_t> open = setup;
    open[1] = 1;
    auto& client = board.Client();
    EFI_STATUS s = client.SetVariable(u"SecureBootSetup", board::kSecureBootSetupGuid, 0x03, open);
    if (s == EFI_SUCCESS) {
        s = client.SetVariable(u"PK", board::kGlobalVariableGuid, kTimeBasedWrite,
                               KeyManagerDeletion());
        const EFI_STATUS closed =
            client.SetVariable(u"SecureBootSetup", board::kSecureBootSetupGuid, 0x03, setup);
        if (closed != EFI_SUCCESS) {
            error = "cannot close key management: " + StatusText(closed);
            return false;
        }
    }
    board.Variables().Reset();
    if (!board.Save()) {
        error = board.Error();
        return false;
    }
    if (s != EFI_SUCCESS) error = "cannot remove PK: " + StatusText(s);
    return s == EFI_SUCCESS;
}

std::optional<uint8_t> DeploymentModeValue(const std::string& name) {
    static const char* const kModes[] = {"user", "setup", "audit", "deployed"};
    for (uint8_t i = 0; i < 4; ++i)
        if (name == kModes[i]) return i;
    return std::nullopt;
}

bool ProgramDeploymentMode(const std::string& boardOption, uint8_t mode, bool& pkEnrolled,
                           bool& created, std::string& error) {
    if (!ResetBoard(boardOption, created, error)) return false;
    BoardSession session = OpenBoard(boardOption, board::LockMode::kExclusive, error);
    if (!session.board) return false;
    board::FlashFirmware* firmware = board::FlashFirmware::Of(*session.board);
    if (firmware == nullptr) {
        error = "this board has no flash";
        return false;
    }
    board::FlashChip& chip = firmware->Chip();
    std::vector<uint8_t> bytes(chip.GetBytes(), chip.GetBytes() + chip.Size());
    const std::optional<board::nvram::Areas> areas = board::nvram::LocateAreas(bytes, error);
    if (!areas) {
        error = "the board's NVRAM: " + error;
        return false;
    }
    EFI_STATUS s;
    {
        board::nvram::FlashStore store(bytes.data(), bytes.size());
        s = store.Load(*areas, false);
        if (!EFI_ERROR(s)) {
            std::vector<uint8_t> pk;
            uint32_t attributes = 0;
            pkEnrolled =
                store.Read(u"PK", board::kGlobalVariableGuid, pk, attributes) == EFI_SUCCESS;
            s = store.Write(u"DeploymentModeNv", board::kDeploymentModeNvGuid, 0x07, {mode});
        }
    }
    if (s != EFI_SUCCESS) {
        error = "cannot program DeploymentModeNv: " + StatusText(s);
        return false;
    }
    std::memcpy(chip.GetBytes(), bytes.data(), bytes.size());
    return session.board->Save(error);
}

}  // namespace bsp::core
