// The SetVariable parameter and attribute rules and the rules of the global and
// image-security GUIDs, through the SMI buffer.
#include <algorithm>
#include <cstring>

#include "tests/varsmm/driver_fixture.h"

namespace varsmm_test {
namespace {

constexpr EFI_GUID kImageSecurity = {
    0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}};
constexpr EFI_GUID kHardwareError = {
    0x414E6BDD, 0xE47B, 0x47CC, {0xB2, 0x44, 0xBB, 0x61, 0x02, 0x0C, 0xF5, 0x16}};

class SetRulesTest : public DriverTest {
  protected:
    void SetUp() override { ASSERT_EQ(Start(), EFI_SUCCESS); }
};

TEST_F(SetRulesTest, ParameterAndAttributeRules) {
    struct Case {
        const char* name;
        EFI_GUID guid;
        uint32_t attributes;
        Bytes data;
        EFI_STATUS expected;
    };
    const Case cases[] = {
        {"Plain", kVendor, kNvBsRt, {1}, EFI_SUCCESS},
        {"Plain", kVendor, 0x80 | kNvBsRt, {1}, EFI_INVALID_PARAMETER},  // unknown attribute bit
        {"Plain", kVendor, 0x05, {1}, EFI_INVALID_PARAMETER},             // runtime without boot
        {"Plain", kVendor, kNvBsRt, Bytes(0x10000, 1), EFI_OUT_OF_RESOURCES},
        // Global GUID: table names with exactly their attributes (append ignored).
        {"BootOrder", kGlobal, kNvBsRt, {0, 0}, EFI_SUCCESS},
        {"BootOrder", kGlobal, kNvBs, {0, 0}, EFI_INVALID_PARAMETER},
        {"BootOrder", kGlobal, 0x47, {1, 0}, EFI_SUCCESS},
        {"ConInDev", kGlobal, kBsRt, {1}, EFI_SUCCESS},
        {"ConInDev", kGlobal, kNvBsRt, {1}, EFI_INVALID_PARAMETER},
        {"LangCodes", kGlobal, kBsRt, {1}, EFI_SUCCESS},
        {"Lang", kGlobal, kNvBsRt, {1}, EFI_SUCCESS},
        {"HwErrRecSupport", kGlobal, kNvBsRt, {1, 0}, EFI_SUCCESS},
        {"HwErrRecSupport", kGlobal, 0x0F, {1, 0}, EFI_INVALID_PARAMETER},
        {"OsIndicationsSupported", kGlobal, kNvBsRt, {1}, EFI_INVALID_PARAMETER},
        {"BootOptionSupport", kGlobal, kBsRt, {1}, EFI_SUCCESS},
        {"OsRecoveryOrder", kGlobal, kNvBsRt, {1}, EFI_INVALID_PARAMETER},
        {"OsRecoveryOrder", kGlobal, 0x27, {1}, EFI_UNSUPPORTED},  // accepted, then no crypto
        {"Key0001", kGlobal, kNvBsRt, {1}, EFI_SUCCESS},
        {"Driver0001", kGlobal, kBsRt, {1}, EFI_INVALID_PARAMETER},
        {"NoSuchGlobal", kGlobal, kNvBsRt, {1}, EFI_INVALID_PARAMETER},
        {"NoSuchGlobal", kGlobal, kNvBsRt, {}, EFI_NOT_FOUND},  // a delete is not refused
        // Numbered names: a prefix and exactly four hexadecimal digits.
        {"Boot00ff", kGlobal, kNvBsRt, {1}, EFI_SUCCESS},
        {"Boot00G1", kGlobal, kNvBsRt, {1}, EFI_INVALID_PARAMETER},
        {"Boot001", kGlobal, kNvBsRt, {1}, EFI_INVALID_PARAMETER},
        {"Boot00011", kGlobal, kNvBsRt, {1}, EFI_INVALID_PARAMETER},
        {"Boox0001", kGlobal, kNvBsRt, {1}, EFI_INVALID_PARAMETER},  // not the prefix
        {"PlatformRecovery0000", kGlobal, kBsRt, {1}, EFI_SUCCESS},
        {"PlatformRecovery0000", kGlobal, kNvBsRt, {1}, EFI_INVALID_PARAMETER},
        {"SysPrepA0b1", kGlobal, kNvBsRt, {1}, EFI_SUCCESS},
        // Value rules.
        {"Timeout", kGlobal, kNvBsRt, {5, 0}, EFI_SUCCESS},
        {"Timeout", kGlobal, kNvBsRt, {5}, EFI_INVALID_PARAMETER},
        // Image security database: db, dbx, dbt, dbr with 0x27 only. This board has no crypto
        // service, so a time-based write whose attributes pass ends there; count-based writes
        // are not accepted at all.
        {"db", kImageSecurity, 0x27, {1}, EFI_UNSUPPORTED},
        {"KEK", kGlobal, 0x27, {1}, EFI_UNSUPPORTED},
        {"Plain", kVendor, 0x17, {1}, EFI_UNSUPPORTED},
        {"db", kImageSecurity, kNvBsRt, {1}, EFI_INVALID_PARAMETER},
        {"dbq", kImageSecurity, 0x27, {1}, EFI_INVALID_PARAMETER},
        // Hardware error records.
        {"HwErrRec0001", kHardwareError, 0x0F, {1}, EFI_SUCCESS},
        {"HwErrRec01", kHardwareError, 0x0F, {1}, EFI_INVALID_PARAMETER},
        {"HwErrRex0001", kHardwareError, 0x0F, {1}, EFI_INVALID_PARAMETER},
        {"HwErrRec0001", kVendor, 0x0F, {1}, EFI_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " attributes " + std::to_string(c.attributes));
        EXPECT_EQ(Set(c.name, c.guid, c.attributes, c.data), c.expected);
    }
}

// Every name of the global and image-security tables takes exactly its attributes (append
// aside): with them the table lets the write through to the rules after it (authentication,
// the secure-boot state), with the non-volatile bit turned over it refuses it.
TEST_F(SetRulesTest, EveryTableNameTakesExactlyItsAttributes) {
    struct Entry {
        const char* name;
        uint32_t attributes;
    };
    const Entry global[] = {
        {"LangCodes", 0x06},        {"Lang", 0x07},
        {"Timeout", 0x07},          {"PlatformLangCodes", 0x06},
        {"PlatformLang", 0x07},     {"ConIn", 0x07},
        {"ConOut", 0x07},           {"ErrOut", 0x07},
        {"ConInDev", 0x06},         {"ConOutDev", 0x06},
        {"ErrOutDev", 0x06},        {"OsRecoveryOrder", 0x27},
        {"BootOrder", 0x07},        {"BootNext", 0x07},
        {"BootCurrent", 0x06},      {"BootOptionSupport", 0x06},
        {"DriverOrder", 0x07},      {"SysPrepOrder", 0x07},
        {"HwErrRecSupport", 0x07},  {"OsIndicationsSupported", 0x06},
        {"OsIndications", 0x07},    {"SetupMode", 0x06},
        {"AuditMode", 0x06},        {"DeployedMode", 0x06},
        {"KEK", 0x27},              {"PK", 0x27},
        {"SignatureSupport", 0x06}, {"SecureBoot", 0x06},
        {"KEKDefault", 0x06},       {"PKDefault", 0x06},
        {"dbDefault", 0x06},        {"dbxDefault", 0x06},
        {"dbtDefault", 0x06},       {"VendorKeys", 0x06},
        {"dbrDefault", 0x06},       {"Boot0A1f", 0x07},
        {"Driver0a00", 0x07},       {"Key9999", 0x07},
        {"SysPrepFFFF", 0x07},      {"PlatformRecovery0001", 0x06},
    };
    const Entry imageSecurity[] = {{"db", 0x27}, {"dbx", 0x27}, {"dbt", 0x27}, {"dbr", 0x27}};
    auto check = [this](const Entry& e, const EFI_GUID& guid) {
        SCOPED_TRACE(e.name);
        const std::string name = e.name;
        const Bytes data = name == "Timeout"             ? Bytes{1, 0}
                           : name == "PlatformLang"      ? Text("en")
                           : name == "PlatformLangCodes" ? Text("en;fr")
                                                         : Bytes{1};
        EXPECT_NE(Set(e.name, guid, e.attributes, data), EFI_INVALID_PARAMETER);
        EXPECT_NE(Set(e.name, guid, e.attributes | 0x40, data), EFI_INVALID_PARAMETER);
        EXPECT_EQ(Set(e.name, guid, e.attributes ^ 0x01, data), EFI_INVALID_PARAMETER);
    };
    for (const Entry& e : global) check(e, kGlobal);
    for (const Entry& e : imageSecurity) check(e, kImageSecurity);
}

TEST_F(SetRulesTest, NullArgumentsThroughTheProtocol) {
    uint8_t v = 1;
    SMM_VARIABLE_PROTOCOL* p = Variables();
    EXPECT_EQ(p->SmmSetVariable(nullptr, &kVendor, kNvBsRt, 1, &v), EFI_INVALID_PARAMETER);
    EXPECT_EQ(p->SmmSetVariable(u"", &kVendor, kNvBsRt, 1, &v), EFI_INVALID_PARAMETER);
    EXPECT_EQ(p->SmmSetVariable(u"", &kVendor, 0, 0, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(p->SmmSetVariable(u"A", nullptr, kNvBsRt, 1, &v), EFI_INVALID_PARAMETER);
    EXPECT_EQ(p->SmmSetVariable(u"A", &kVendor, kNvBsRt, 1, nullptr), EFI_INVALID_PARAMETER);
    UINTN size = 1;
    EXPECT_EQ(p->SmmGetVariable(u"A", &kVendor, nullptr, &size, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(p->SmmGetVariable(u"A", &kVendor, nullptr, nullptr, &v), EFI_INVALID_PARAMETER);
    size = 0;
    EXPECT_EQ(p->SmmGetVariable(u"A", &kVendor, nullptr, &size, nullptr), EFI_NOT_FOUND);
    CHAR16 name[8] = u"ABC";
    EFI_GUID guid = kVendor;
    size = sizeof name;
    EXPECT_EQ(p->SmmGetNextVariableName(nullptr, name, &guid), EFI_INVALID_PARAMETER);
    EXPECT_EQ(p->SmmGetNextVariableName(&size, nullptr, &guid), EFI_INVALID_PARAMETER);
    EXPECT_EQ(p->SmmGetNextVariableName(&size, name, nullptr), EFI_INVALID_PARAMETER);
    // The name must end inside the size the caller gives: "ABC" is not inside 4 or 6 bytes.
    size = 4;
    EXPECT_EQ(p->SmmGetNextVariableName(&size, name, &guid), EFI_INVALID_PARAMETER);
    size = 6;
    EXPECT_EQ(p->SmmGetNextVariableName(&size, name, &guid), EFI_INVALID_PARAMETER);
    size = 8;
    EXPECT_EQ(p->SmmGetNextVariableName(&size, name, &guid), EFI_NOT_FOUND);
}

TEST_F(SetRulesTest, PlatformLangMustBeOneOfPlatformLangCodes) {
    // Without PlatformLangCodes any well-formed value is accepted.
    EXPECT_EQ(Set("PlatformLang", kGlobal, kNvBsRt, Text("xx-YY")), EFI_SUCCESS);
    EXPECT_EQ(Set("PlatformLang", kGlobal, kNvBsRt, Bytes{'e', 'n'}), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Set("PlatformLang", kGlobal, kNvBsRt, Text("e")), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Set("PlatformLang", kGlobal, kNvBsRt, Text("en;fr")), EFI_INVALID_PARAMETER);
    Bytes embedded = Text("en");
    embedded.insert(embedded.begin() + 1, 0);  // "e\0n\0": length + 1 differs from the size
    EXPECT_EQ(Set("PlatformLang", kGlobal, kNvBsRt, embedded), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Set("PlatformLang", kGlobal, kNvBsRt, Bytes{0, 'n', 0}), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Set("PlatformLang", kGlobal, kNvBsRt, Text(";n")), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Set("PlatformLang", kGlobal, kNvBsRt, Text("en")), EFI_SUCCESS);  // the shortest

    ASSERT_EQ(Set("PlatformLangCodes", kGlobal, kBsRt, Text("en-US;fr-FR")), EFI_SUCCESS);
    struct Case {
        const char* value;
        EFI_STATUS expected;
    };
    const Case cases[] = {
        {"en-US", EFI_SUCCESS},           {"fr-FR", EFI_SUCCESS},
        {"en-U", EFI_INVALID_PARAMETER},  // followed by '-' in the list
        {"n-US", EFI_INVALID_PARAMETER},  // not at the start of an entry
        {"de-DE", EFI_INVALID_PARAMETER}, {"en-US;fr-FR-long", EFI_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Set("PlatformLang", kGlobal, kNvBsRt, Text(c.value)), c.expected);
    }
    // Lists of other shapes: the list ends at its terminator or at its size, and an empty
    // list allows any value.
    auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    const struct {
        const char* what;
        Bytes codes;
        const char* value;
        EFI_STATUS expected;
    } lists[] = {
        {"empty list", Bytes{0}, "de-DE", EFI_SUCCESS},
        {"one byte", bytes("x"), "de", EFI_INVALID_PARAMETER},
        {"the whole list", Text("en-US"), "en-US", EFI_SUCCESS},
        {"longer than the list", bytes("en-US"), "en-US", EFI_INVALID_PARAMETER},
        {"last entry of an unterminated list", bytes("en;fr"), "fr", EFI_SUCCESS},
        {"an entry after the terminator", bytes(std::string("en\0;fr\0", 7)), "fr",
         EFI_INVALID_PARAMETER},
        {"a value longer than the list", Text("en;fr"), "de-DE-long", EFI_INVALID_PARAMETER},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.what);
        ASSERT_EQ(Set("PlatformLangCodes", kGlobal, kBsRt, l.codes), EFI_SUCCESS);
        EXPECT_EQ(Set("PlatformLang", kGlobal, kNvBsRt, Text(l.value)), l.expected);
    }
}

// Variables written with authentication data by an earlier firmware: the store-kind and
// delete rules answer before the authentication refusal.
TEST_F(DriverTest, AuthenticatedVariablesMeetTheStoreRulesFirst) {
    Bytes nv = VolumeImage({{"Signed", kVendor, 0x27, {1}, true}});
    std::memcpy(Chip().GetBytes() + 0x500000, nv.data(), nv.size());
    Bytes vol = StoreImage({{"SignedVolatile", kVendor, 0x26, {2}, true}}, 0x10000);
    Bytes& bootVolatile = Prepare().BootStack().VolatileImage();  // described by address
    std::copy(vol.begin(), vol.end(), bootVolatile.begin());
    ASSERT_EQ(Start(), EFI_SUCCESS);
    Bytes d;
    ASSERT_EQ(Get("Signed", kVendor, &d), EFI_SUCCESS);
    EXPECT_EQ(Set("Signed", kVendor, kBsRt, {3}), EFI_INVALID_PARAMETER);  // not volatile
    EXPECT_EQ(Set("Signed", kVendor, kNvBsRt, {3}), EFI_SECURITY_VIOLATION);
    EXPECT_EQ(Set("Signed", kVendor, 0, {}), EFI_SECURITY_VIOLATION);
    ASSERT_EQ(Smi().ExitBootServices(), EFI_SUCCESS);
    EXPECT_EQ(Set("SignedVolatile", kVendor, 0, {}), EFI_SECURITY_VIOLATION);
    EXPECT_EQ(Get("Signed", kVendor, &d), EFI_SUCCESS);
    EXPECT_EQ(d, Bytes{1});
}

}  // namespace
}  // namespace varsmm_test
