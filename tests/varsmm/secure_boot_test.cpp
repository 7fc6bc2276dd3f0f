// Enrolling keys made with the standard tools, the mode transitions they cause, and every kind
// of tampering refused, on the driver as the board runs it.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/varsmm/secure_boot_fixture.h"

namespace varsmm_test {
namespace {

using bsp_test::SignOptions;

#if BSP_BOARD_HAS_CRYPTO

SignOptions At(const std::string& time, bool append = false) {
    SignOptions o;
    o.time = time;
    o.append = append;
    return o;
}

// PK, KEK and db owners of one platform, and a stranger.
class KeyWalk : public SecureBootTest {
  protected:
    void SetUp() override {
        for (const char* k : {"PK", "KEK", "DB1", "DB2", "Stranger"}) keys_.MakeKey(k);
    }
    // Setup mode to user mode: PK self-signed, KEK by PK, db by KEK.
    void EnrolAll() {
        ASSERT_EQ(SetAuth("PK", kGlobal, keys_.Auth("PK", keys_.CertList("PK"), "PK",
                                                    At("2024-01-01 00:00:01"))),
                  EFI_SUCCESS);
        ASSERT_EQ(SetAuth("KEK", kGlobal, keys_.Auth("KEK", keys_.CertList("KEK"), "PK",
                                                     At("2024-01-01 00:00:02"))),
                  EFI_SUCCESS);
        ASSERT_EQ(SetAuth("db", kImageSecurity, keys_.Auth("db", keys_.CertList("DB1"), "KEK",
                                                           At("2024-01-01 00:00:03"))),
                  EFI_SUCCESS);
    }
};

TEST_F(KeyWalk, SetupToUserAndBackWithAppendsReplaysAndOldTimeStamps) {
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    EXPECT_EQ(ByteOf("DeploymentModeNv", kDeploymentModeNv), 1);
    EnrolAll();
    EXPECT_EQ(ByteOf("DeploymentModeNv", kDeploymentModeNv), 0);
    EXPECT_EQ(ByteOf("SetupMode", kGlobal), 0);
    Bytes db1 = keys_.CertList("DB1");
    EXPECT_EQ(DataOf("db", kImageSecurity), db1);

    // An append adds its certificate; the same append again changes nothing in flash.
    Bytes append = keys_.Auth("db", keys_.CertList("DB2"), "KEK", At("2024-01-01 00:00:04", true));
    ASSERT_EQ(SetAuth("db", kImageSecurity, append, kTimeAuth | kAppend), EFI_SUCCESS);
    Bytes both = db1;
    Bytes db2 = keys_.CertList("DB2");
    both.insert(both.end(), db2.begin(), db2.end());
    EXPECT_EQ(DataOf("db", kImageSecurity), both);
    Bytes flash = NvramAreas();
    EXPECT_EQ(SetAuth("db", kImageSecurity, append, kTimeAuth | kAppend), EFI_SUCCESS);
    EXPECT_EQ(NvramAreas(), flash) << "a replayed append writes nothing";

    // A replacement with an older (or the same) time stamp is refused and changes nothing.
    EXPECT_EQ(SetAuth("db", kImageSecurity,
                      keys_.Auth("db", db2, "KEK", At("2024-01-01 00:00:02"))),
              EFI_SECURITY_VIOLATION);
    EXPECT_EQ(DataOf("db", kImageSecurity), both);

    // Deleting PK (an empty payload signed by PK) returns to setup mode.
    ASSERT_EQ(SetAuth("PK", kGlobal, keys_.Auth("PK", {}, "PK", At("2024-01-01 00:00:05"))),
              EFI_SUCCESS);
    EXPECT_TRUE(DataOf("PK", kGlobal).empty());
    EXPECT_EQ(ByteOf("DeploymentModeNv", kDeploymentModeNv), 1);
    EXPECT_EQ(ByteOf("SetupMode", kGlobal), 1);

    // The state survives a reboot: setup mode, KEK and db still enrolled.
    ASSERT_EQ(Reboot(), EFI_SUCCESS);
    EXPECT_EQ(ByteOf("DeploymentModeNv", kDeploymentModeNv), 1);
    EXPECT_EQ(DataOf("db", kImageSecurity), both);
    EXPECT_FALSE(DataOf("KEK", kGlobal).empty());
}

TEST_F(KeyWalk, UserModeStateComesBackFromFlashAfterAReboot) {
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    EnrolAll();
    ASSERT_EQ(Reboot(), EFI_SUCCESS);
    EXPECT_EQ(ByteOf("DeploymentModeNv", kDeploymentModeNv), 0);
    // Still user mode: a db write needs KEK's signature, and the stored time stamp holds.
    EXPECT_EQ(SetAuth("db", kImageSecurity, keys_.Auth("db", keys_.CertList("DB2"), "Stranger",
                                                       At("2024-02-01 00:00:00"))),
              EFI_SECURITY_VIOLATION);
    EXPECT_EQ(SetAuth("db", kImageSecurity, keys_.Auth("db", keys_.CertList("DB2"), "KEK",
                                                       At("2024-01-01 00:00:03"))),
              EFI_SECURITY_VIOLATION);
    EXPECT_EQ(SetAuth("db", kImageSecurity, keys_.Auth("db", keys_.CertList("DB2"), "KEK",
                                                       At("2024-02-01 00:00:00"))),
              EFI_SUCCESS);
}

// Every tampering of a db update signed by KEK is refused and nothing is written.
TEST_F(KeyWalk, TamperedPayloadsAreRefused) {
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    EnrolAll();
    const Bytes good = keys_.Auth("db", keys_.CertList("DB2"), "KEK", At("2024-03-01 00:00:00"));
    Bytes cutShort = keys_.CertList("DB2");
    Bytes hashes = bsp_test::Sha256List({Bytes(32, 0xA1), Bytes(32, 0xB2)});
    cutShort.insert(cutShort.end(), hashes.begin(), hashes.end() - 1);
    const size_t certLength = good[16] | good[17] << 8 | good[18] << 16 | good[19] << 24;
    const size_t payloadAt = 16 + certLength;
    auto flipped = [&](size_t at) {
        Bytes b = good;
        b.at(at) ^= 0x01;
        return b;
    };
    struct Case {
        const char* what;
        Bytes auth;
        std::string name;
        EFI_GUID guid;
        EFI_STATUS expected;
    };
    const Case cases[] = {
        {"a byte of the payload", flipped(payloadAt + 200), "db", kImageSecurity,
         EFI_SECURITY_VIOLATION},
        {"a byte of the signature", flipped(payloadAt - 20), "db", kImageSecurity,
         EFI_SECURITY_VIOLATION},
        {"the time stamp's second", flipped(6), "db", kImageSecurity, EFI_SECURITY_VIOLATION},
        {"the certificate type", flipped(22), "db", kImageSecurity, EFI_SECURITY_VIOLATION},
        {"the CertType GUID", flipped(30), "db", kImageSecurity, EFI_SECURITY_VIOLATION},
        {"dwLength past the data", flipped(18), "db", kImageSecurity, EFI_SECURITY_VIOLATION},
        {"PKCS#7 data that is no SignedData", flipped(40), "db", kImageSecurity,
         EFI_SECURITY_VIOLATION},
        {"a second list cut short at the end of the payload",
         keys_.Auth("db", cutShort, "KEK", At("2024-03-01 00:00:00")), "db", kImageSecurity,
         EFI_SECURITY_VIOLATION},
        {"a wrong signer",
         keys_.Auth("db", keys_.CertList("DB2"), "Stranger", At("2024-03-01 00:00:00")), "db",
         kImageSecurity, EFI_SECURITY_VIOLATION},
        {"signed by db's own key",
         keys_.Auth("db", keys_.CertList("DB2"), "DB1", At("2024-03-01 00:00:00")), "db",
         kImageSecurity, EFI_SECURITY_VIOLATION},
        {"db's payload for dbx", good, "dbx", kImageSecurity, EFI_SECURITY_VIOLATION},
        {"db's payload under another GUID", good, "db", kVendor, EFI_SECURITY_VIOLATION},
        {"the replayed KEK enrolment",
         keys_.Auth("KEK", keys_.CertList("KEK"), "PK", At("2024-01-01 00:00:02")), "KEK", kGlobal,
         EFI_SECURITY_VIOLATION},
    };
    const Bytes flash = NvramAreas();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SetAuth(c.name, c.guid, c.auth), c.expected);
    }
    EXPECT_EQ(NvramAreas(), flash);
    // A well-formed signature over a digest the driver does not hash is unsupported.
    SignOptions sha1 = At("2024-03-01 00:00:00");
    sha1.digest = "sha1";
    EXPECT_EQ(SetAuth("db", kImageSecurity, keys_.Auth("db", keys_.CertList("DB2"), "KEK", sha1)),
              EFI_UNSUPPORTED);
    // The untampered update still goes in once; replayed it is refused.
    EXPECT_EQ(SetAuth("db", kImageSecurity, good), EFI_SUCCESS);
    EXPECT_EQ(SetAuth("db", kImageSecurity, good), EFI_SECURITY_VIOLATION);
}

// Signatures as sign-efi-sig-list and openssl cms make them, and signers that chain to KEK.
TEST_F(KeyWalk, DigestsSignedAttributesContentInfoAndChains) {
    keys_.MakeKey("Intermediate", "KEK");
    keys_.MakeKey("Leaf3", "Intermediate", false);
    keys_.MakeKey("Leaf2", "KEK", false);
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    EnrolAll();
    struct Case {
        std::string digest;
        bool attributes, contentInfo;
        std::string signer;
        std::vector<std::string> chain;
    };
    const Case cases[] = {
        {"sha256", false, false, "KEK", {}}, {"sha384", false, false, "KEK", {}},
        {"sha512", false, false, "KEK", {}}, {"sha256", true, false, "KEK", {}},
        {"sha512", true, true, "KEK", {}},   {"sha384", false, true, "KEK", {}},
        {"sha256", false, false, "Leaf2", {}},  // two levels: KEK issued the signer
        {"sha256", true, true, "Leaf3", {"Intermediate"}},  // three levels
    };
    int second = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digest + (c.attributes ? " attributes" : "") +
                     (c.contentInfo ? " ContentInfo" : "") + " by " + c.signer);
        SignOptions o = At("2024-04-01 00:00:" + std::to_string(second++));
        o.digest = c.digest;
        o.signedAttributes = c.attributes;
        o.contentInfo = c.contentInfo;
        o.chain = c.chain;
        EXPECT_EQ(SetAuth("db", kImageSecurity, keys_.Auth("db", keys_.CertList("DB2"), c.signer, o)),
                  EFI_SUCCESS);
    }
    // Without its intermediate the three-level signer does not chain to KEK.
    SignOptions o = At("2024-04-01 00:00:59");
    o.signedAttributes = true;
    EXPECT_EQ(SetAuth("db", kImageSecurity, keys_.Auth("db", keys_.CertList("DB2"), "Leaf3", o)),
              EFI_SECURITY_VIOLATION);
}

TEST_F(KeyWalk, DbxTakesHashListsAndPkTakesOneListOnly) {
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    EnrolAll();
    Bytes dbx = bsp_test::Sha256List({Bytes(32, 0xA1), Bytes(32, 0xB2)});
    EXPECT_EQ(SetAuth("dbx", kImageSecurity, keys_.Auth("dbx", dbx, "KEK", At("2024-05-01 00:00:00"))),
              EFI_SUCCESS);
    EXPECT_EQ(DataOf("dbx", kImageSecurity), dbx);
    // One new hash and one already there: only the new one is appended.
    Bytes more = bsp_test::Sha256List({Bytes(32, 0xB2), Bytes(32, 0xC3)});
    EXPECT_EQ(SetAuth("dbx", kImageSecurity,
                      keys_.Auth("dbx", more, "KEK", At("2024-05-01 00:00:01", true)),
                      kTimeAuth | kAppend),
              EFI_SUCCESS);
    Bytes expected = dbx;
    Bytes added = bsp_test::Sha256List({Bytes(32, 0xC3)});
    expected.insert(expected.end(), added.begin(), added.end());
    EXPECT_EQ(DataOf("dbx", kImageSecurity), expected);

    Bytes twoLists = keys_.CertList("PK");
    Bytes second = keys_.CertList("Stranger");
    twoLists.insert(twoLists.end(), second.begin(), second.end());
    EXPECT_EQ(SetAuth("PK", kGlobal, keys_.Auth("PK", twoLists, "PK", At("2024-05-02 00:00:00"))),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(SetAuth("PK", kGlobal, keys_.Auth("PK", keys_.CertList("PK"), "PK",
                                                At("2024-05-02 00:00:00", true)),
                      kTimeAuth | kAppend),
              EFI_INVALID_PARAMETER);
}

// dwLength covers the certificate header and the PKCS#7 data, all inside the data: one that
// reaches into the 16 bytes the time stamp takes up front is refused, even where nothing is
// verified (setup mode, an OS-recovery variable whose payload is not checked further).
TEST_F(KeyWalk, ADwLengthPastTheDataIsRefused) {
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    SignOptions o = At("2024-07-01 00:00:00");
    o.vendor = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C";
    const Bytes good = keys_.Auth("OsRecoveryOrder", {0x01, 0x00}, "PK", o);
    const Bytes flash = NvramAreas();
    for (uint32_t past : {1u, 8u, 16u}) {
        Bytes auth = good;
        uint32_t length = static_cast<uint32_t>(auth.size() - 16 + past);
        for (int i = 0; i < 4; ++i) auth[16 + i] = static_cast<uint8_t>(length >> (8 * i));
        EXPECT_EQ(SetAuth("OsRecoveryOrder", kGlobal, auth), EFI_SECURITY_VIOLATION) << past;
    }
    EXPECT_EQ(NvramAreas(), flash);
    EXPECT_EQ(SetAuth("OsRecoveryOrder", kGlobal, good), EFI_SUCCESS);
    EXPECT_EQ(DataOf("OsRecoveryOrder", kGlobal), (Bytes{0x01, 0x00}));
}

// In setup mode KEK goes in unverified; its time stamp still has to be a clean one unless the
// request appends, which keeps the later of the two.
TEST_F(KeyWalk, TimeStampRulesWithoutSignatureChecks) {
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    Bytes kek = keys_.Auth("KEK", keys_.CertList("KEK"), "Stranger", At("2024-06-01 00:00:00"));
    kek[8] = 1;  // Nanosecond
    EXPECT_EQ(SetAuth("KEK", kGlobal, kek), EFI_SECURITY_VIOLATION);
    kek[8] = 0;
    ASSERT_EQ(SetAuth("KEK", kGlobal, kek), EFI_SUCCESS);
    Bytes older = keys_.Auth("KEK", keys_.CertList("DB1"), "Stranger",
                             At("2023-01-01 00:00:00", true));
    older[8] = 1;
    EXPECT_EQ(SetAuth("KEK", kGlobal, older, kTimeAuth | kAppend), EFI_SUCCESS);
    // The stored time stamp is still June 2024: a replacement from May is refused.
    EXPECT_EQ(SetAuth("KEK", kGlobal, keys_.Auth("KEK", keys_.CertList("KEK"), "Stranger",
                                                 At("2024-05-01 00:00:00"))),
              EFI_SECURITY_VIOLATION);
}

// In user mode PK's first signature decides who signs KEK (and db, when no KEK exists): an
// X.509 certificate must be the signer, an RSA-2048 key the signer's key; a PK of any other
// type or none that reads as a list, or a KEK that is not there, lets no one sign.
TEST_F(KeyWalk, TheStoredPkAndKekDecideWhoSigns) {
    Bytes rsaPk = {0xE8, 0x66, 0x57, 0x3C, 0x9C, 0x26, 0x34, 0x4E,
                   0xAA, 0x14, 0xED, 0x77, 0x6E, 0x85, 0xB3, 0xB6};  // EFI_CERT_RSA2048_GUID
    for (uint32_t v : {28u + 16u + 256u, 0u, 16u + 256u})
        for (int i = 0; i < 4; ++i) rsaPk.push_back(static_cast<uint8_t>(v >> (8 * i)));
    rsaPk.insert(rsaPk.end(), 16, 0x0A);
    const Bytes modulus = keys_.Modulus("PK");
    ASSERT_EQ(modulus.size(), 256u);
    rsaPk.insert(rsaPk.end(), modulus.begin(), modulus.end());
    const struct {
        const char* what;
        Bytes pk;
        const char* variable;
        const char* signer;
        EFI_STATUS expected;
    } cases[] = {
        {"an RSA-2048 PK, KEK by its key", rsaPk, "KEK", "PK", EFI_SUCCESS},
        {"an RSA-2048 PK, KEK by another key", rsaPk, "KEK", "Stranger", EFI_SECURITY_VIOLATION},
        {"a hash as PK, KEK by the stranger", bsp_test::Sha256List({Bytes(32, 1)}), "KEK",
         "Stranger", EFI_SECURITY_VIOLATION},
        {"a PK that is no list, KEK by the stranger", Bytes(10, 0xAB), "KEK", "Stranger",
         EFI_SECURITY_VIOLATION},
        {"no KEK, db by PK", keys_.CertList("PK"), "db", "PK", EFI_SUCCESS},
        {"no KEK, db by the stranger", keys_.CertList("PK"), "db", "Stranger",
         EFI_SECURITY_VIOLATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(Chip().GetBytes() + 0x500000, Chip().GetBytes() + 0x560000, 0xFF);
        SecureBootSeed seed;
        seed.mode = 0;
        seed.extra = {{"PK", kGlobal, kTimeAuth, c.pk, true}};
        ASSERT_EQ(Boot(seed), EFI_SUCCESS);
        const std::string name = c.variable;
        const EFI_GUID& guid = name == "db" ? kImageSecurity : kGlobal;
        const Bytes payload = keys_.CertList("KEK");
        EXPECT_EQ(SetAuth(name, guid, keys_.Auth(name, payload, c.signer, At("2024-03-01 00:00:00"))),
                  c.expected);
        EXPECT_EQ(DataOf(name, guid).empty(), c.expected != EFI_SUCCESS);
    }
}

// db written in setup mode, where no signature is verified, from hand-made descriptors.
// The time stamp is then the only check a write passes. A valid time must be newer than the stored one; an
// all-zero time counts as 0; a time the calendar refuses, or nonzero bytes after the seconds,
// is a violation unless the request appends; an append keeps the later of its time and the
// stored one.
class SetupModeDb : public SecureBootTest {
  protected:
    struct Stamp {
        uint16_t year;
        uint8_t month, day, hour, minute, second, pad1 = 0;
    };
    static Bytes Descriptor(const Stamp& t, const Bytes& payload) {
        Bytes d = {static_cast<uint8_t>(t.year), static_cast<uint8_t>(t.year >> 8), t.month, t.day,
                   t.hour, t.minute, t.second, t.pad1};
        d.resize(16, 0);
        const Bytes certificate = {0x30, 0x00};  // never verified here
        const uint32_t length = static_cast<uint32_t>(24 + certificate.size());
        for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(length >> (8 * i)));
        d.insert(d.end(), {0x00, 0x02, 0xF1, 0x0E});  // revision 2.0, WIN_CERT_TYPE_EFI_GUID
        d.insert(d.end(), {0x9D, 0xD2, 0xAF, 0x4A, 0xDF, 0x68, 0xEE, 0x49, 0x8A, 0xA9, 0x34, 0x7D,
                           0x37, 0x56, 0x65, 0xA7});  // EFI_CERT_TYPE_PKCS7_GUID
        d.insert(d.end(), certificate.begin(), certificate.end());
        d.insert(d.end(), payload.begin(), payload.end());
        return d;
    }
};

TEST_F(SetupModeDb, TheTimeStampIsTheOnlyCheck) {
    struct Step {
        Stamp time;
        bool append;
        EFI_STATUS expected;
    };
    const Stamp zero{0, 0, 0, 0, 0, 0};
    const Stamp jan1{2024, 1, 1, 0, 0, 0}, jan2{2024, 1, 2, 0, 0, 0}, jan3{2024, 1, 3, 0, 0, 0};
    const Stamp month13{2024, 13, 1, 0, 0, 0};
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"a valid time, then the same time", {{jan1, false, EFI_SUCCESS},
                                               {jan1, false, EFI_SECURITY_VIOLATION}}},
        {"all zero counts as 0", {{zero, false, EFI_SUCCESS},
                                  {{1970, 1, 1, 0, 0, 1}, false, EFI_SUCCESS}}},
        {"month 13", {{month13, false, EFI_SECURITY_VIOLATION}}},
        {"only the year's low byte set", {{{5, 0, 0, 0, 0, 0}, false, EFI_SECURITY_VIOLATION}}},
        {"Pad1 set", {{{2024, 1, 1, 0, 0, 0, 1}, false, EFI_SECURITY_VIOLATION}}},
        {"an append with a refused time keeps the stored time",
         {{jan2, false, EFI_SUCCESS}, {month13, true, EFI_SUCCESS}, {jan3, false, EFI_SUCCESS}}},
        {"an append moves the time on",
         {{jan1, false, EFI_SUCCESS}, {jan3, true, EFI_SUCCESS}, {jan2, false,
                                                                  EFI_SECURITY_VIOLATION}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(Chip().GetBytes() + 0x500000, Chip().GetBytes() + 0x560000, 0xFF);  // both areas
        ASSERT_EQ(Boot(), EFI_SUCCESS);
        uint8_t n = 0;
        for (const Step& step : c.steps) {
            Bytes list = bsp_test::Sha256List({Bytes(32, ++n)});
            EXPECT_EQ(SetAuth("db", kImageSecurity, Descriptor(step.time, list),
                              kTimeAuth | (step.append ? kAppend : 0)),
                      step.expected)
                << "step " << int(n);
        }
    }
}

// What is stored is the lists the request brings: no bytes after the last list, the whole
// list of a replacement even where db held the same signatures, the lists of an append to a
// db that does not exist yet.
TEST_F(SetupModeDb, StoresExactlyTheListsItGets) {
    const Bytes one = bsp_test::Sha256List({Bytes(32, 1)});
    const Bytes both = bsp_test::Sha256List({Bytes(32, 1), Bytes(32, 2)});
    Bytes trailing = one;
    trailing.insert(trailing.end(), 20, 0xEE);
    const struct {
        const char* what;
        std::vector<std::pair<Bytes, bool>> writes;  // payload, append
        Bytes stored;
    } cases[] = {
        {"bytes after the last list", {{trailing, false}}, one},
        {"a replacement by fewer signatures", {{both, false}, {one, false}}, one},
        {"an append to an absent db", {{one, true}}, one},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(Chip().GetBytes() + 0x500000, Chip().GetBytes() + 0x560000, 0xFF);
        ASSERT_EQ(Boot(), EFI_SUCCESS);
        uint8_t day = 1;
        for (const auto& [payload, append] : c.writes) {
            ASSERT_EQ(SetAuth("db", kImageSecurity, Descriptor({2024, 1, day++, 0, 0, 0}, payload),
                              kTimeAuth | (append ? kAppend : 0)),
                      EFI_SUCCESS);
        }
        EXPECT_EQ(DataOf("db", kImageSecurity), c.stored);
    }
}

#endif  // BSP_BOARD_HAS_CRYPTO

}  // namespace
}  // namespace varsmm_test
