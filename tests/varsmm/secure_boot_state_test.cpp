// The secure-boot state around the keys: deployment modes, vendor keys, key management during
// pre-boot, the frozen state variables, and the crypto service's availability.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/varsmm/secure_boot_fixture.h"

namespace varsmm_test {
namespace {

using bsp_test::SignOptions;

// The state guard and the end of the pre-boot phase need no signatures.
TEST_F(SecureBootTest, StateVariablesAreCreatedOnceDuringPreBootOnly) {
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    EXPECT_EQ(Set("SecureBoot", kGlobal, kBsRt, {0}), EFI_SUCCESS);
    EXPECT_EQ(Set("SecureBoot", kGlobal, kBsRt, {1}), EFI_WRITE_PROTECTED);  // exists
    EXPECT_EQ(Set("VendorKeysNv", kVendorKeysNv, kNvBs, {0}), EFI_SUCCESS);
    EXPECT_EQ(Set("VendorKeysNv", kVendorKeysNv, 0, {}), EFI_WRITE_PROTECTED);
    Env().SignalPreBootEnd();
    EXPECT_EQ(ByteOf("AuthVarPreBootPhase", kSecureBootSetup), 0);
    EXPECT_EQ(Set("AuditMode", kGlobal, kBsRt, {0}), EFI_WRITE_PROTECTED);
    EXPECT_EQ(Set("SecureBoot", kVendor, kBsRt, {1}), EFI_SUCCESS);  // not the global one
}

// A firmware that never signals the end of pre-boot: the operating system's start ends it.
TEST_F(SecureBootTest, ExitBootServicesEndsAPreBootPhaseNobodyEnded) {
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    ASSERT_EQ(Smi().ExitBootServices(), EFI_SUCCESS);
    EXPECT_EQ(Set("DeploymentModeNv", kDeploymentModeNv, kNvBsRt, {0}), EFI_WRITE_PROTECTED);
    EXPECT_EQ(ByteOf("AuthVarPreBootPhase", kSecureBootSetup), 0);
}

// Setup and user mode follow PK at every start: a stored mode that says the other one, or
// nothing known, is replaced and written back; audit and deployed mode are kept; a missing
// DeploymentModeNv is left for the first transition to create.
TEST_F(SecureBootTest, StartUpTakesSetupAndUserModeFromPk) {
    const ImageVariable pk{"PK", kGlobal, kTimeAuth, Bytes(60, 0x5A), true};
    const struct {
        int stored;  // -1: no DeploymentModeNv
        bool pk;
        uint8_t after;  // 0xEE: still absent
    } cases[] = {
        {-1, false, 0xEE}, {-1, true, 0xEE}, {0, true, 0},  {1, false, 1}, {0, false, 1},
        {1, true, 0},      {7, true, 0},     {7, false, 1}, {2, true, 2},  {3, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + (c.pk ? " with PK" : " without PK"));
        SecureBootSeed seed;
        seed.mode = c.stored;
        if (c.pk) seed.extra.push_back(pk);
        ASSERT_EQ(Boot(seed, /*crypto=*/false), EFI_SUCCESS);
        EXPECT_EQ(ByteOf("DeploymentModeNv", kDeploymentModeNv), c.after);
    }
}

#if BSP_BOARD_HAS_CRYPTO

SignOptions At(const std::string& time) {
    SignOptions o;
    o.time = time;
    return o;
}

class Modes : public SecureBootTest {
  protected:
    void SetUp() override {
        for (const char* k : {"PK", "PK2", "KEK"}) keys_.MakeKey(k);
    }
    Bytes Pk(const std::string& signer, const std::string& time, const std::string& key = "PK") {
        return keys_.Auth("PK", keys_.CertList(key), signer, At(time));
    }
    // A PK left in flash by the firmware (mode chosen by the seed).
    ImageVariable StoredPk() {
        return {"PK", kGlobal, kTimeAuth, keys_.CertList("PK"), true};
    }
};

// Audit mode takes no PK and deployed mode keeps its PK: both are refused before anything is
// written, so the store and the answer agree.
TEST_F(Modes, AuditAndDeployedRefusePkChangesBeforeTheWrite) {
    ASSERT_EQ(Boot({.mode = 2, .extra = {}}), EFI_SUCCESS);
    Bytes flash = NvramAreas();
    EXPECT_EQ(SetAuth("PK", kGlobal, Pk("PK", "2024-01-01 00:00:01")), EFI_INVALID_PARAMETER);
    EXPECT_EQ(NvramAreas(), flash);
    EXPECT_TRUE(DataOf("PK", kGlobal).empty());

    ASSERT_EQ(Boot({.mode = 3, .extra = {StoredPk()}}), EFI_SUCCESS);
    flash = NvramAreas();
    EXPECT_EQ(SetAuth("PK", kGlobal, keys_.Auth("PK", {}, "PK", At("2024-01-01 00:00:01"))),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(NvramAreas(), flash);
    EXPECT_EQ(DataOf("PK", kGlobal), keys_.CertList("PK"));
    // A new PK signed by the old one is taken, and the board stays deployed.
    EXPECT_EQ(SetAuth("PK", kGlobal, Pk("PK", "2024-01-01 00:00:02", "PK2")), EFI_SUCCESS);
    EXPECT_EQ(DataOf("PK", kGlobal), keys_.CertList("PK2"));
    EXPECT_EQ(ByteOf("DeploymentModeNv", kDeploymentModeNv), 3);
}

// A stored mode outside the four known ones starts in user mode.
TEST_F(Modes, AnUnknownStoredModeIsUserMode) {
    ASSERT_EQ(Boot({.mode = 7, .extra = {StoredPk()}}), EFI_SUCCESS);
    ASSERT_EQ(SetAuth("PK", kGlobal, keys_.Auth("PK", {}, "PK", At("2024-01-01 00:00:01"))),
              EFI_SUCCESS);
    EXPECT_EQ(ByteOf("DeploymentModeNv", kDeploymentModeNv), 1);
    EXPECT_EQ(ByteOf("SetupMode", kGlobal), 1);
}

// A PK enrolment whose mode cannot be stored answers the mode write's error and keeps the key;
// the next start finishes the change to user mode.
TEST_F(Modes, AKeyWriteWhoseModeCannotBeStoredIsFinishedAtTheNextStart) {
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    ASSERT_EQ(Smi().LockVariable(u"DeploymentModeNv", kDeploymentModeNv), EFI_SUCCESS);
    Env().SignalReadyToLock();
    EXPECT_EQ(SetAuth("PK", kGlobal, Pk("PK", "2024-01-01 00:00:01")), EFI_WRITE_PROTECTED);
    EXPECT_EQ(DataOf("PK", kGlobal), keys_.CertList("PK"));
    EXPECT_EQ(ByteOf("DeploymentModeNv", kDeploymentModeNv), 1);
    ASSERT_EQ(Reboot(), EFI_SUCCESS);
    EXPECT_EQ(ByteOf("DeploymentModeNv", kDeploymentModeNv), 0);
    // User mode: deleting PK goes back to setup mode and says so.
    ASSERT_EQ(SetAuth("PK", kGlobal, keys_.Auth("PK", {}, "PK", At("2024-01-01 00:00:02"))),
              EFI_SUCCESS);
    EXPECT_EQ(ByteOf("DeploymentModeNv", kDeploymentModeNv), 1);
    EXPECT_EQ(ByteOf("SetupMode", kGlobal), 1);
}

// A board whose firmware keeps no DeploymentModeNv and has no PK is in setup mode: enrolling
// PK moves it to user mode and creates the variable.
TEST_F(Modes, ABoardWithoutDeploymentModeNvStartsInSetupMode) {
    ASSERT_EQ(Boot({.mode = -1, .extra = {}}), EFI_SUCCESS);
    ASSERT_EQ(SetAuth("PK", kGlobal, Pk("PK", "2024-01-01 00:00:01")), EFI_SUCCESS);
    EXPECT_EQ(ByteOf("DeploymentModeNv", kDeploymentModeNv), 0);
    EXPECT_EQ(ByteOf("SetupMode", kGlobal), 0);
}

// SetupMode kept in flash by an earlier firmware is replaced by the volatile state rather than
// patched in SMRAM only, so a reboot does not bring back the stale flash value.
TEST_F(Modes, AFlashBackedSetupModeIsReplacedNotPatched) {
    ASSERT_EQ(Boot({.mode = 1, .extra = {{"SetupMode", kGlobal, kNvBsRt, {1}}}}), EFI_SUCCESS);
    ASSERT_EQ(SetAuth("PK", kGlobal, Pk("PK", "2024-01-01 00:00:01")), EFI_SUCCESS);
    EXPECT_EQ(ByteOf("SetupMode", kGlobal), 0);
    ASSERT_EQ(Reboot(), EFI_SUCCESS);
    EXPECT_EQ(ByteOf("SetupMode", kGlobal), 0xEE);  // gone with the volatile store
}

// With SecureBootSetup opening key management, keys go in unsigned during pre-boot, the
// vendor keys are marked replaced, and all of it closes when pre-boot ends.
TEST_F(Modes, KeyManagementDuringPreBoot) {
    ASSERT_EQ(Boot({.mode = 0, .keyManagement = 1, .extra = {StoredPk()}}), EFI_SUCCESS);
    ASSERT_EQ(Set("VendorKeys", kGlobal, kBsRt, {1}), EFI_SUCCESS);  // as the platform does
    Bytes kek = keys_.Auth("KEK", keys_.CertList("KEK"), "KEK", At("2024-01-01 00:00:01"));
    EXPECT_EQ(SetAuth("KEK", kGlobal, kek), EFI_SUCCESS);  // signed by nobody PK knows
    EXPECT_EQ(ByteOf("VendorKeysNv", kVendorKeysNv), 0);
    EXPECT_EQ(ByteOf("VendorKeys", kGlobal), 0);
    Env().SignalPreBootEnd();
    EXPECT_EQ(SetAuth("KEK", kGlobal,
                      keys_.Auth("KEK", keys_.CertList("KEK"), "KEK", At("2024-01-01 00:00:02"))),
              EFI_SECURITY_VIOLATION);
}

// A key write under open key management marks the vendor keys replaced in user and deployed
// mode only: setup and audit mode have no platform keys in use to replace.
TEST_F(Modes, VendorKeysAreClearedInUserAndDeployedModeOnly) {
    const Bytes kek = keys_.Auth("KEK", keys_.CertList("KEK"), "KEK", At("2024-01-01 00:00:01"));
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        SecureBootSeed seed{.mode = mode, .keyManagement = 1, .extra = {}};
        seed.extra.push_back({"VendorKeysNv", kVendorKeysNv, kNvBs, {1}});
        if (mode == 0 || mode == 3) seed.extra.push_back(StoredPk());
        ASSERT_EQ(Boot(seed), EFI_SUCCESS);
        ASSERT_EQ(Set("VendorKeys", kGlobal, kBsRt, {1}), EFI_SUCCESS);  // as the platform does
        ASSERT_EQ(SetAuth("KEK", kGlobal, kek), EFI_SUCCESS);
        uint8_t expected = mode == 0 || mode == 3 ? 0 : 1;
        EXPECT_EQ(ByteOf("VendorKeysNv", kVendorKeysNv), expected);
        EXPECT_EQ(ByteOf("VendorKeys", kGlobal), expected);
    }
}

// A PK request without boot-service access removes PK: deployed mode refuses it before the
// write, whatever its payload; audit mode passes it on to the store.
TEST_F(Modes, APkWriteWithoutBootServiceAccessIsARemoval) {
    constexpr uint32_t kNvTimeAuth = 0x21;
    ASSERT_EQ(Boot({.mode = 3, .extra = {StoredPk()}}), EFI_SUCCESS);
    const Bytes flash = NvramAreas();
    EXPECT_EQ(SetAuth("PK", kGlobal, Pk("PK", "2024-01-01 00:00:01", "PK2"), kNvTimeAuth),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(NvramAreas(), flash);
    ASSERT_EQ(Boot({.mode = 2, .extra = {}}), EFI_SUCCESS);
    EXPECT_EQ(SetAuth("PK", kGlobal, Pk("PK", "2024-01-01 00:00:01"), kNvTimeAuth),
              EFI_NOT_FOUND);  // nothing to remove
    EXPECT_TRUE(DataOf("PK", kGlobal).empty());
}

// Key management is only as open as SecureBootSetup says now, not as it said at start.
TEST_F(Modes, KeyManagementClosesWhenSecureBootSetupIsGone) {
    ASSERT_EQ(Boot({.mode = 0, .keyManagement = 1, .extra = {StoredPk()}}), EFI_SUCCESS);
    ASSERT_EQ(Set("SecureBootSetup", kSecureBootSetup, 0, {}), EFI_SUCCESS);
    EXPECT_EQ(SetAuth("KEK", kGlobal,
                      keys_.Auth("KEK", keys_.CertList("KEK"), "KEK", At("2024-01-01 00:00:01"))),
              EFI_SECURITY_VIOLATION);
    EXPECT_EQ(SetAuth("KEK", kGlobal,
                      keys_.Auth("KEK", keys_.CertList("KEK"), "PK", At("2024-01-01 00:00:02"))),
              EFI_SUCCESS);
}

TEST_F(Modes, CryptoServiceMissingLateOrFailing) {
    Bytes auth = Pk("PK", "2024-01-01 00:00:01");
    ASSERT_EQ(Boot({}, /*crypto=*/false), EFI_SUCCESS);
    EXPECT_EQ(SetAuth("PK", kGlobal, auth), EFI_UNSUPPORTED);
    // Installed after the driver started: found through the notification.
    ASSERT_EQ(crypto_->Install(Env()), EFI_SUCCESS);
    EXPECT_EQ(SetAuth("PK", kGlobal, auth), EFI_SUCCESS);
    EXPECT_EQ(ByteOf("DeploymentModeNv", kDeploymentModeNv), 0);

    // In user mode KEK is checked with PK's certificate (operation 8); when that operation
    // fails the write is refused and nothing is stored.
    crypto_->ClearCalls();
    crypto_->SetFault(board::CryptoService::Fault{"Pkcs7", PKCS7_VERIFY_GET_SIGNER});
    Bytes kek = keys_.Auth("KEK", keys_.CertList("KEK"), "PK", At("2024-01-01 00:00:02"));
    EXPECT_EQ(SetAuth("KEK", kGlobal, kek), EFI_SECURITY_VIOLATION);
    EXPECT_TRUE(DataOf("KEK", kGlobal).empty());
    std::vector<std::string> seen;
    for (const auto& c : crypto_->Calls()) seen.push_back(c.function + std::to_string(c.operation));
    EXPECT_EQ(seen, (std::vector<std::string>{"Pkcs76", "Hash0", "Pkcs78"}));
    // So is it when the digest, or the question which digest, fails.
    using Fault = board::CryptoService::Fault;
    for (const Fault& fault : {Fault{"Hash", 0}, Fault{"Pkcs7", PKCS7_DIGEST_ALGORITHM}}) {
        crypto_->SetFault(fault);
        EXPECT_EQ(SetAuth("KEK", kGlobal, kek), EFI_SECURITY_VIOLATION) << fault.function;
        EXPECT_TRUE(DataOf("KEK", kGlobal).empty());
    }
    crypto_->SetFault(std::nullopt);
    EXPECT_EQ(SetAuth("KEK", kGlobal, kek), EFI_SUCCESS);
}

// A platform service that answers the digest-algorithm question with a number of its choice
// and passes every other call on to the board's.
struct AnsweringService {
    CRYPTO_SERVICE_PROTOCOL protocol{Verify, Pkcs7, Hash};
    static inline CRYPTO_SERVICE_PROTOCOL* inner = nullptr;
    static inline uint8_t answer = 0;

    static EFI_STATUS EFIAPI Verify(CRYPTO_SERVICE_PROTOCOL*, const CRYPTO_DESCRIPTOR* key,
                                    const CRYPTO_DESCRIPTOR* hash, const VOID* signature,
                                    UINTN size, UINT32 flags) {
        return inner->CryptoVerify(inner, key, hash, signature, size, flags);
    }
    static EFI_STATUS EFIAPI Pkcs7(CRYPTO_SERVICE_PROTOCOL*, const VOID* p7, UINTN p7Size,
                                   const VOID* trusted, UINTN trustedSize, VOID** data,
                                   UINTN* dataSize, UINT8 operation, UINT32 flags) {
        if (operation != PKCS7_DIGEST_ALGORITHM) {
            return inner->CryptoPkcs7(inner, p7, p7Size, trusted, trustedSize, data, dataSize,
                                      operation, flags);
        }
        *static_cast<uint8_t*>(*data) = answer;
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI Hash(CRYPTO_SERVICE_PROTOCOL*, const EFI_GUID* algorithm, UINTN count,
                                  const VOID* const* chunks, const UINTN* sizes, UINT8* digest) {
        return inner->CryptoHash(inner, algorithm, count, chunks, sizes, digest);
    }
};

// A service that reports success without naming an algorithm has read nothing: the write is a
// security violation. A number it names that the driver does not hash is unsupported.
TEST_F(Modes, TheDigestAlgorithmNumberDecidesViolationOrUnsupported) {
    ASSERT_EQ(Boot({.mode = 0, .extra = {StoredPk()}}, /*crypto=*/false), EFI_SUCCESS);
    AnsweringService service;
    AnsweringService::inner = crypto_->Protocol();
    ASSERT_EQ(Env().InstallSmmProtocol(CRYPTO_SERVICE_GUID, &service.protocol), EFI_SUCCESS);
    const struct {
        uint8_t answer;
        EFI_STATUS expected;
    } cases[] = {{0, EFI_SECURITY_VIOLATION}, {4, EFI_UNSUPPORTED}, {0xFF, EFI_UNSUPPORTED}};
    const Bytes kek = keys_.Auth("KEK", keys_.CertList("KEK"), "PK", At("2024-01-01 00:00:01"));
    for (const auto& c : cases) {
        AnsweringService::answer = c.answer;
        EXPECT_EQ(SetAuth("KEK", kGlobal, kek), c.expected) << int(c.answer);
    }
    EXPECT_TRUE(DataOf("KEK", kGlobal).empty());
    AnsweringService::answer = 1;  // the number the signature really has
    EXPECT_EQ(SetAuth("KEK", kGlobal, kek), EFI_SUCCESS);
}

// Without SecureBootSetup the secure-boot set-up does not finish: no crypto service is used.
TEST_F(Modes, NoSecureBootSetupMeansNoAuthenticatedWrites) {
    ASSERT_EQ(Boot({.secureBootSetup = false, .extra = {}}), EFI_SUCCESS);
    EXPECT_EQ(SetAuth("PK", kGlobal, Pk("PK", "2024-01-01 00:00:01")), EFI_UNSUPPORTED);
    EXPECT_TRUE(crypto_->Calls().empty());
}

TEST_F(Modes, CountBasedWritesAreNotAccepted) {
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    EXPECT_EQ(Set("Counted", kVendor, 0x17, Bytes(600, 1)), EFI_UNSUPPORTED);
}

// A count-based variable left in flash can still be deleted, by a request signed with its own
// key over a higher count (payload, then the count): anything else is a violation and leaves
// the variable in place.
class CountBased : public SecureBootTest {
  protected:
    void SetUp() override {
        for (const char* k : {"Owner", "Other"}) keys_.MakeKey(k);
    }
    // openssl dgst over a message, with extra arguments (-binary for the digest, -sign KEY).
    Bytes Dgst(const Bytes& message, const std::string& how) {
        std::string in = keys_.Path("message"), out = keys_.Path("digest");
        bsp_test::WriteBinary(in, message);
        EXPECT_TRUE(bsp_test::RunCommand("openssl dgst -sha256 " + how + " -out " + out + " " + in));
        return bsp_test::ReadBinary(out);
    }
    static Bytes Le64(uint64_t v) {
        Bytes b;
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return b;
    }
    Bytes Request(const std::string& key, uint64_t count, uint64_t signedCount, const Bytes& payload,
                  bool pkcs7Type) {
        Bytes message = payload;
        const Bytes counted = Le64(signedCount);
        message.insert(message.end(), counted.begin(), counted.end());
        Bytes d = Le64(count);
        d.insert(d.end(), {0x28, 0x02, 0x00, 0x00, 0x00, 0x02, 0xF1, 0x0E});  // dwLength 552
        if (pkcs7Type) {
            d.insert(d.end(), {0x9D, 0xD2, 0xAF, 0x4A, 0xDF, 0x68, 0xEE, 0x49, 0x8A, 0xA9, 0x34,
                               0x7D, 0x37, 0x56, 0x65, 0xA7});
        } else {  // EFI_CERT_TYPE_RSA2048_SHA256_GUID
            d.insert(d.end(), {0x14, 0x74, 0x71, 0xA7, 0x16, 0xC6, 0x77, 0x49, 0x94, 0x20, 0x84,
                               0x47, 0x12, 0xA7, 0x35, 0xBF});
        }
        d.insert(d.end(), {0xDE, 0x59, 0xAA, 0x51, 0xF2, 0xFD, 0xA3, 0x4E, 0xBC, 0x63, 0x87, 0x5F,
                           0xB7, 0x84, 0x2E, 0xE9});  // SHA-256 as the hash type
        const Bytes modulus = keys_.Modulus(key);
        const Bytes signature = Dgst(message, "-sign " + keys_.Path(key + ".key"));
        d.insert(d.end(), modulus.begin(), modulus.end());
        d.insert(d.end(), signature.begin(), signature.end());
        d.insert(d.end(), payload.begin(), payload.end());
        return d;
    }
};

TEST_F(CountBased, DeletionNeedsItsOwnKeyAndAHigherCount) {
    const Bytes ownerDigest = Dgst(keys_.Modulus("Owner"), "-binary");
    ASSERT_EQ(ownerDigest.size(), 32u);
    const struct {
        const char* what;
        const char* key;
        uint64_t count, signedCount;
        bool pkcs7Type;
        Bytes payload;
        EFI_STATUS expected;
    } cases[] = {
        {"its key over a higher count", "Owner", 6, 6, false, {1, 2, 3}, EFI_SUCCESS},
        {"nothing after the descriptor", "Owner", 6, 6, false, {}, EFI_SUCCESS},
        {"the stored count again", "Owner", 5, 5, false, {1}, EFI_SECURITY_VIOLATION},
        {"a signature over another count", "Owner", 7, 8, false, {1}, EFI_SECURITY_VIOLATION},
        {"another key", "Other", 6, 6, false, {1}, EFI_SECURITY_VIOLATION},
        {"a PKCS#7 certificate type", "Owner", 6, 6, true, {1}, EFI_SECURITY_VIOLATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(Chip().GetBytes() + 0x500000, Chip().GetBytes() + 0x560000, 0xFF);
        SecureBootSeed seed;
        seed.extra = {{"Counted", kVendor, 0x17, {9, 9}, true, 5, ownerDigest}};
        ASSERT_EQ(Boot(seed), EFI_SUCCESS);
        ASSERT_EQ(DataOf("Counted", kVendor), (Bytes{9, 9}));
        EXPECT_EQ(Set("Counted", kVendor, 0,
                      Request(c.key, c.count, c.signedCount, c.payload, c.pkcs7Type)),
                  c.expected);
        EXPECT_EQ(DataOf("Counted", kVendor).empty(), c.expected == EFI_SUCCESS);
    }
}

// Variables of the signer kind belong to whoever created them.
TEST_F(Modes, APrivateVariableStaysWithItsCreator) {
    keys_.MakeKey("Alice");
    keys_.MakeKey("Bob");
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    auto signedBy = [&](const std::string& who, const Bytes& data, const std::string& time) {
        SignOptions o = At(time);
        o.vendor = "5EC0A1B2-1111-4222-8333-445566778899";  // kVendor
        return keys_.Auth("Diary", data, who, o);
    };
    Bytes data = {1, 2, 3, 4};
    EXPECT_EQ(SetAuth("Diary", kVendor, signedBy("Alice", data, "2024-01-01 00:00:01")),
              EFI_SUCCESS);
    EXPECT_EQ(DataOf("Diary", kVendor), data);
    EXPECT_EQ(SetAuth("Diary", kVendor, signedBy("Bob", {5}, "2024-01-01 00:00:02")),
              EFI_SECURITY_VIOLATION);
    EXPECT_EQ(SetAuth("Diary", kVendor, signedBy("Alice", {5}, "2024-01-01 00:00:03")),
              EFI_SUCCESS);
    EXPECT_EQ(DataOf("Diary", kVendor), Bytes{5});
}

#else

// The 32-bit board has no crypto service.
TEST_F(SecureBootTest, AuthenticatedWritesAreUnsupportedWithoutTheCryptoService) {
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    EXPECT_EQ(Set("PK", kGlobal, kTimeAuth, Bytes(100, 0)), EFI_UNSUPPORTED);
}

#endif  // BSP_BOARD_HAS_CRYPTO

}  // namespace
}  // namespace varsmm_test
