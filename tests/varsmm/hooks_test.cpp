// The hook chains of GetVariable and SetVariable, and the watchdog bracket around every
// SetVariable as the board's Super I/O sees it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "tests/varsmm/driver_fixture.h"

namespace varsmm_test {
namespace {

constexpr EFI_GUID kSetup = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
constexpr EFI_GUID kItemControl = {
    0x0024FD50, 0x3BC1, 0x436C, {0xBD, 0xDD, 0x2C, 0x92, 0x51, 0x5C, 0x12, 0x85}};
constexpr EFI_GUID kFlagTable = {
    0x4229A693, 0x587D, 0x45D7, {0xBD, 0xC6, 0x41, 0xAB, 0xBF, 0x49, 0x56, 0xF5}};
constexpr EFI_GUID kPassword = {
    0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};
constexpr EFI_GUID kPasswordFlags = {
    0xD53AB180, 0xEACD, 0x4C2B, {0xBA, 0x2C, 0x7B, 0xDC, 0xA9, 0x7F, 0x51, 0x7B}};
constexpr EFI_GUID kSavedPassword = {
    0x7517573A, 0x796D, 0x4856, {0x9E, 0x1C, 0x86, 0xF0, 0x33, 0xB5, 0x06, 0xFA}};
constexpr EFI_GUID kBootFlow = {
    0xEF152FB4, 0x7B2F, 0x427D, {0xBD, 0xB4, 0x7E, 0x0A, 0x05, 0x82, 0x6E, 0x64}};
constexpr EFI_GUID kSecureBootSetup = {
    0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};
constexpr uint64_t kSetupField = 0x8000000000007011ull;  // Setup offset 0xCD0, one byte

// Bytes count up from the start value and wrap at 256, so a copy taken from the wrong offset shows
// up as different values. Ramp(0xD00, 0) holds 0xD0 at offset 0xCD0.
Bytes Ramp(size_t n, uint8_t from) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
    return b;
}

class HooksTest : public DriverTest {
  protected:
    // A fatal failure here makes googletest skip the test body, so the tests can rely on a started
    // driver. WatchdogTest inherits this too.
    void SetUp() override { ASSERT_EQ(Start(), EFI_SUCCESS); }
};

TEST_F(HooksTest, SetupFieldOverlayTakesTheProvidersValues) {
    // The length must exceed 0xCD0 for the field to lie inside the value. The fill byte 0x33
    // differs from the provider's 0x42, so an overlaid byte stands out.
    Bytes setup(0xD00, 0x33);
    // The write has to come before the provider's value is set, because a successful Setup write
    // pushes the stored field to the provider and would replace it.
    ASSERT_EQ(Set("Setup", kSetup, kNvBsRt, setup), EFI_SUCCESS);
    // No usable value for any field: the stored bytes.
    Env().Settings().SetValue(kSetupField, {1, 2});  // wrong size
    Bytes got;
    ASSERT_EQ(Get("Setup", kSetup, &got), EFI_SUCCESS);
    EXPECT_EQ(got, setup);
    // One byte matches the width of the field, so this time the provider's value is used in place
    // of the stored one.
    Env().Settings().SetValue(kSetupField, {0x42});
    uint32_t attributes = 0;
    ASSERT_EQ(Get("Setup", kSetup, &got, &attributes), EFI_SUCCESS);
    EXPECT_EQ(got[0xCD0], 0x42);
    // The byte just before the field keeps its stored value, which catches an overlay that starts
    // too early.
    EXPECT_EQ(got[0xCCF], 0x33);
    EXPECT_EQ(got.size(), setup.size());
    EXPECT_EQ(attributes, kNvBsRt);
    // A stored value too short for the field: handed on unchanged.
    ASSERT_EQ(Set("Setup", kSetup, kNvBsRt, Bytes(0x100, 0x44)), EFI_SUCCESS);
    ASSERT_EQ(Get("Setup", kSetup, &got), EFI_SUCCESS);
    // 0x100 bytes end well before offset 0xCD0, so there is nothing to overlay and the length must
    // not grow to reach the field.
    EXPECT_EQ(got, Bytes(0x100, 0x44));
}

TEST_F(HooksTest, SetupFieldPushHandsEveryFieldToTheProvider) {
    // Protecting this id lets the loop below check that the push reads the setting back straight
    // after trying to set it.
    Env().Settings().Protect(0x8000000000007012ull);
    Bytes setup = Ramp(0xD00, 0);
    ASSERT_EQ(Set("Setup", kSetup, kNvBsRt, setup), EFI_SUCCESS);
    std::vector<uint64_t> sets;
    bool protectedGetFollows = false;
    const auto& calls = Env().Settings().Calls();
    for (size_t i = 0; i < calls.size(); ++i) {
        // Gets are skipped but still occupy an index, which is why the entry after a set can be
        // examined as i + 1.
        if (!calls[i].set) continue;
        sets.push_back(calls[i].id);
        if (calls[i].id == 0x8000000000007012ull) {
            // The bound is tested first because the protected set could be the last recorded call.
            // The next entry must be a get of the same id, not just any get.
            protectedGetFollows =
                i + 1 < calls.size() && !calls[i + 1].set && calls[i + 1].id == calls[i].id;
        }
    }
    // Comparing whole vectors fixes the order as well as the ids, so a missing, repeated or
    // reordered push fails.
    EXPECT_EQ(sets, (std::vector<uint64_t>{0x8000000100007009ull, 0x8000000000007011ull,
                                           0x8000000000007012ull, 0x8000000000007013ull,
                                           0x8000000000007014ull, 0x8000000100007018ull}));
    EXPECT_TRUE(protectedGetFollows);
    // The ramp wraps, so the byte expected here is 0xD0, the low byte of offset 0xCD0.
    EXPECT_EQ(*Env().Settings().Value(kSetupField), Bytes{setup[0xCD0]});
    // A failed write pushes nothing.
    size_t before = calls.size();
    // The variable is stored with kNvBsRt, and a write whose attributes differ from the stored
    // ones is refused. The data is unchanged, so the attributes alone cause the failure.
    EXPECT_EQ(Set("Setup", kSetup, kNvBs, setup), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Env().Settings().Calls().size(), before);
}

constexpr EFI_GUID kOcmr = {
    0xA3A3B874, 0x7636, 0x4182, {0xBA, 0x1E, 0xF5, 0x2C, 0x58, 0x44, 0x94, 0xE3}};
constexpr EFI_GUID kSaSetup = {
    0x72C5E28C, 0x7783, 0x43A1, {0x87, 0x67, 0xFA, 0xD7, 0x3F, 0xCC, 0xAF, 0xA4}};

struct SetupVariable {
    const char* name;
    EFI_GUID guid;
};
const SetupVariable kSetupVariables[] = {
    {"VARSTORE_OCMR_SETTINGS_NAME", kOcmr}, {"SaSetup", kSaSetup}, {"Setup", kSetup}};

// The settings provider's fields: identifier, variable (index above), offset and size.
struct Field {
    uint64_t id;
    size_t variable;
    uint32_t offset, size;
};
const Field kFields[] = {
    {0x8000000000007015ull, 0, 0x221, 1},    {0x8000000000007016ull, 0, 0x220, 1},
    {0x8000000000007003ull, 1, 0xFA, 1},     {0x8000000000007005ull, 1, 0x3E9, 1},
    {0x8000000000007006ull, 1, 0xFB, 0x1F},  {0x8000000000007007ull, 1, 0x11A, 0x1F},
    {0x8000000000007008ull, 1, 0x139, 0x1F}, {0x8000000100007009ull, 2, 0xCC2, 1},
    {0x8000000000007011ull, 2, 0xCD0, 1},    {0x8000000000007012ull, 2, 0xCD1, 1},
    {0x8000000000007013ull, 2, 0xCD2, 1},    {0x8000000000007014ull, 2, 0xCD3, 1},
    {0x8000000100007018ull, 2, 0xC91, 1},
};

TEST_F(HooksTest, EveryFieldOfTheSettingsTableInBothDirections) {
    board::SettingsProviderStandIn& provider = Env().Settings();
    std::vector<Bytes> stored;
    for (size_t v = 0; v < std::size(kSetupVariables); ++v) {
        SCOPED_TRACE(kSetupVariables[v].name);
        const size_t before = provider.Calls().size();
        stored.push_back(Ramp(0x1000, static_cast<uint8_t>(0x40 * v)));
        ASSERT_EQ(Set(kSetupVariables[v].name, kSetupVariables[v].guid, kNvBsRt, stored[v]),
                  EFI_SUCCESS);
        // The push: one Set per field of the variable, in table order, with the field's bytes.
        std::vector<std::pair<uint64_t, Bytes>> pushed, expected;
        for (size_t i = before; i < provider.Calls().size(); ++i) {
            if (provider.Calls()[i].set)
                pushed.emplace_back(provider.Calls()[i].id, provider.Calls()[i].value);
        }
        for (const Field& f : kFields) {
            if (f.variable != v) continue;
            const auto from = stored[v].begin() + f.offset;
            expected.emplace_back(f.id, Bytes(from, from + f.size));
        }
        EXPECT_EQ(pushed, expected);
    }
    // The overlay: the provider's value of every field, each at its place in its own variable.
    std::vector<Bytes> expected = stored;
    for (size_t i = 0; i < std::size(kFields); ++i) {
        const Field& f = kFields[i];
        const Bytes value(f.size, static_cast<uint8_t>(0xE0 + i));
        provider.SetValue(f.id, value);
        std::copy(value.begin(), value.end(), expected[f.variable].begin() + f.offset);
    }
    for (size_t v = 0; v < std::size(kSetupVariables); ++v) {
        SCOPED_TRACE(kSetupVariables[v].name);
        Bytes got;
        ASSERT_EQ(Get(kSetupVariables[v].name, kSetupVariables[v].guid, &got), EFI_SUCCESS);
        EXPECT_EQ(got, expected[v]);
    }
    // The same name under another GUID is a plain variable: nothing pushed, nothing overlaid.
    const size_t before = provider.Calls().size();
    ASSERT_EQ(Set("Setup", kVendor, kNvBsRt, stored[2]), EFI_SUCCESS);
    Bytes got;
    ASSERT_EQ(Get("Setup", kVendor, &got), EFI_SUCCESS);
    EXPECT_EQ(got, stored[2]);
    EXPECT_EQ(provider.Calls().size(), before);
}

// A field that ends with the stored value is pushed and overlaid; one that starts at its end is
// not, and nothing is written past the value into the caller's buffer.
TEST_F(HooksTest, SetupFieldOverlayStaysInsideTheStoredValue) {
    const Bytes stored = Ramp(0xFB, 1);
    const size_t before = Env().Settings().Calls().size();
    ASSERT_EQ(Set("SaSetup", kSaSetup, kNvBsRt, stored), EFI_SUCCESS);
    // The push hands over the field that ends with the value and none past it.
    std::vector<uint64_t> pushed;
    for (size_t i = before; i < Env().Settings().Calls().size(); ++i) {
        if (Env().Settings().Calls()[i].set) pushed.push_back(Env().Settings().Calls()[i].id);
    }
    EXPECT_EQ(pushed, std::vector<uint64_t>{0x8000000000007003ull});
    Env().Settings().SetValue(0x8000000000007003ull, {0xAB});             // 0xFA, one byte
    Env().Settings().SetValue(0x8000000000007006ull, Bytes(0x1F, 0xCD));  // 0xFB on
    Bytes req = board::VariableSmiClient::VariableRequest(SMI_VAR_GET_VARIABLE, u"SaSetup",
                                                          kSaSetup, 0, Bytes(0x200, 0x77));
    const Bytes b = Smi().Raw(req);
    const size_t area = req.size() - 0x200;
    uint64_t status = 0, sizeBack = 0;
    std::memcpy(&status, b.data(), 8);
    std::memcpy(&sizeBack, b.data() + 40, 8);
    EXPECT_EQ(status, EFI_SUCCESS);
    EXPECT_EQ(sizeBack, 0xFBu);
    Bytes expected = stored;
    expected[0xFA] = 0xAB;
    EXPECT_EQ(Bytes(b.begin() + area, b.begin() + area + 0xFB), expected);
    EXPECT_EQ(Bytes(b.begin() + area + 0xFB, b.end()), Bytes(0x200 - 0xFB, 0x77));
    // The same through the protocol, straight into the caller's buffer.
    Bytes buffer(0x200, 0x77);
    UINTN size = buffer.size();
    ASSERT_EQ(Variables()->SmmGetVariable(u"SaSetup", &kSaSetup, nullptr, &size, buffer.data()),
              EFI_SUCCESS);
    EXPECT_EQ(size, 0xFBu);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 0xFB), expected);
    EXPECT_EQ(Bytes(buffer.begin() + 0xFB, buffer.end()), Bytes(0x200 - 0xFB, 0x77));
}

// A provider that fails, answers without a value or offers no functions leaves the variable
// plain; so does a board without a provider.
TEST_F(HooksTest, SetupVariablesWithoutAUsableProviderArePlain) {
    static uint8_t offered[1] = {0x99};
    static bool succeed;
    struct Provider {
        static EFI_STATUS EFIAPI Get(const VOID*, VOID** value, UINTN* size) {
            *value = succeed ? nullptr : offered;  // a failure that still points at a value
            *size = 1;
            return succeed ? EFI_SUCCESS : EFI_NOT_FOUND;
        }
        static EFI_STATUS EFIAPI Set(const VOID*, const VOID*, UINTN) { return EFI_SUCCESS; }
    };
    static SETTINGS_PROVIDER answering = {Provider::Get, Provider::Set};
    static SETTINGS_PROVIDER empty = {nullptr, nullptr};
    const Bytes setup = Ramp(0xD00, 3);
    struct Case {
        const char* what;
        SETTINGS_PROVIDER* table;
        bool succeed;
    } cases[] = {{"failed answer", &answering, false},
                 {"no value", &answering, true},
                 {"no functions", &empty, false},
                 {"no provider", nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        succeed = c.succeed;
        Env().SetSmmConfigurationTable(SETTINGS_PROVIDER_GUID, c.table);
        ASSERT_EQ(Set("Setup", kSetup, kNvBsRt, setup), EFI_SUCCESS);
        Bytes got;
        uint32_t attributes = 0;
        ASSERT_EQ(Get("Setup", kSetup, &got, &attributes), EFI_SUCCESS);
        EXPECT_EQ(got, setup);
        EXPECT_EQ(attributes, kNvBsRt);
    }
}

TEST_F(HooksTest, BoardItemControlComesFromTheFlagTable) {
    ASSERT_EQ(Set("SIBoardItemControl", kItemControl, kNvBsRt, Bytes(31, 0x11)), EFI_SUCCESS);
    Bytes table = Ramp(33, 0x80);
    table[1] = 0;
    ASSERT_EQ(Set("SIBoardFlagTable", kFlagTable, kNvBsRt, table), EFI_SUCCESS);
    Bytes got;
    ASSERT_EQ(Get("SIBoardItemControl", kItemControl, &got), EFI_SUCCESS);
    EXPECT_EQ(got, Bytes(31, 0x11));
    table[1] = 1;
    ASSERT_EQ(Set("SIBoardFlagTable", kFlagTable, kNvBsRt, table), EFI_SUCCESS);
    ASSERT_EQ(Get("SIBoardItemControl", kItemControl, &got), EFI_SUCCESS);
    EXPECT_EQ(got, Bytes(table.begin() + 2, table.end()));
    // Through the SMI with a larger buffer: the hook leaves the size and attributes as passed,
    // and the bytes after the 31 it copies come back as the caller sent them.
    Bytes req = board::VariableSmiClient::VariableRequest(
        SMI_VAR_GET_VARIABLE, u"SIBoardItemControl", kItemControl, 0x55, Bytes(64, 0x77));
    Bytes b = Smi().Raw(req);
    const size_t area = req.size() - 64;
    uint64_t status = 0, sizeBack = 0;
    std::memcpy(&status, b.data(), 8);
    std::memcpy(&sizeBack, b.data() + 40, 8);
    EXPECT_EQ(status, EFI_SUCCESS);
    EXPECT_EQ(sizeBack, 64u);
    EXPECT_EQ(b[24], 0x55);
    EXPECT_EQ(Bytes(b.begin() + area, b.begin() + area + 31),
              Bytes(table.begin() + 2, table.end()));
    EXPECT_EQ(Bytes(b.begin() + area + 31, b.end()), Bytes(33, 0x77));
    uint8_t small[10];
    UINTN size = sizeof small;
    EXPECT_EQ(
        Variables()->SmmGetVariable(u"SIBoardItemControl", &kItemControl, nullptr, &size, small),
        EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 31u);
    // A shorter table reads as zeros past its end; a longer one is not the flag table.
    ASSERT_EQ(Set("SIBoardFlagTable", kFlagTable, kNvBsRt, {0, 1, 5, 6, 7}), EFI_SUCCESS);
    ASSERT_EQ(Get("SIBoardItemControl", kItemControl, &got), EFI_SUCCESS);
    Bytes expected(31, 0);
    expected[0] = 5, expected[1] = 6, expected[2] = 7;
    EXPECT_EQ(got, expected);
    table.push_back(0);
    ASSERT_EQ(Set("SIBoardFlagTable", kFlagTable, kNvBsRt, table), EFI_SUCCESS);
    ASSERT_EQ(Get("SIBoardItemControl", kItemControl, &got), EFI_SUCCESS);
    EXPECT_EQ(got, Bytes(31, 0x11));
    // The same name under another GUID is a plain variable.
    table.pop_back();
    ASSERT_EQ(Set("SIBoardFlagTable", kFlagTable, kNvBsRt, table), EFI_SUCCESS);
    ASSERT_EQ(Set("SIBoardItemControl", kVendor, kNvBsRt, Bytes(31, 0x22)), EFI_SUCCESS);
    ASSERT_EQ(Get("SIBoardItemControl", kVendor, &got), EFI_SUCCESS);
    EXPECT_EQ(got, Bytes(31, 0x22));
}

TEST_F(HooksTest, SetupPasswordComesFromTheSavedCopyWhenFlagged) {
    ASSERT_EQ(Set("KVLTSESetup", kPassword, kNvBs, Bytes(81, 0x01)), EFI_SUCCESS);
    Bytes saved = Ramp(163, 0x10);
    ASSERT_EQ(Set("SaveKVLTSESetup", kSavedPassword, kNvBsRt, saved), EFI_SUCCESS);
    ASSERT_EQ(Set("ORVOPSWFlagTable", kPasswordFlags, kNvBsRt, {0, 0}), EFI_SUCCESS);
    Bytes got;
    uint32_t attributes = 0;
    ASSERT_EQ(Get("KVLTSESetup", kPassword, &got, &attributes), EFI_SUCCESS);
    EXPECT_EQ(got, Bytes(81, 0x01));
    EXPECT_EQ(attributes, kNvBs);
    ASSERT_EQ(Set("ORVOPSWFlagTable", kPasswordFlags, kNvBsRt, {1, 0}), EFI_SUCCESS);
    ASSERT_EQ(Get("KVLTSESetup", kPassword, &got, &attributes), EFI_SUCCESS);
    EXPECT_EQ(got, Bytes(saved.begin() + 1, saved.begin() + 82));
    EXPECT_EQ(attributes, kNvBsRt);
    // Other variables read as they are while the flag is set; the answer is 81 bytes whatever
    // buffer is given, and a smaller one learns the size.
    Bytes flags;
    ASSERT_EQ(Get("ORVOPSWFlagTable", kPasswordFlags, &flags), EFI_SUCCESS);
    EXPECT_EQ(flags, (Bytes{1, 0}));
    Bytes req = board::VariableSmiClient::VariableRequest(SMI_VAR_GET_VARIABLE, u"KVLTSESetup",
                                                          kPassword, 0, Bytes(100, 0x77));
    const Bytes b = Smi().Raw(req);
    uint64_t status = 0, sizeBack = 0;
    std::memcpy(&status, b.data(), 8);
    std::memcpy(&sizeBack, b.data() + 40, 8);
    EXPECT_EQ(status, EFI_SUCCESS);
    EXPECT_EQ(sizeBack, 81u);
    uint8_t small[10];
    UINTN size = sizeof small;
    EXPECT_EQ(Variables()->SmmGetVariable(u"KVLTSESetup", &kPassword, nullptr, &size, small),
              EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 81u);
    // A flag table or a saved copy longer than the hook reads is not what it looks for.
    ASSERT_EQ(Set("ORVOPSWFlagTable", kPasswordFlags, kNvBsRt, {1, 0, 0}), EFI_SUCCESS);
    ASSERT_EQ(Get("KVLTSESetup", kPassword, &got, &attributes), EFI_SUCCESS);
    EXPECT_EQ(got, Bytes(81, 0x01));
    ASSERT_EQ(Set("ORVOPSWFlagTable", kPasswordFlags, kNvBsRt, {1, 0}), EFI_SUCCESS);
    saved.push_back(0);
    ASSERT_EQ(Set("SaveKVLTSESetup", kSavedPassword, kNvBsRt, saved), EFI_SUCCESS);
    ASSERT_EQ(Get("KVLTSESetup", kPassword, &got, &attributes), EFI_SUCCESS);
    EXPECT_EQ(got, Bytes(81, 0x01));
}

TEST_F(HooksTest, BootFlowFilterDropsValueSixWhenTheBoardAsksForIt) {
    struct Case {
        const char* what;
        Bytes control;  // SIBoardItemControl, empty: none stored
        EFI_GUID guid;
        Bytes value;
        bool dropped;
    };
    const Case cases[] = {
        {"no item control", {}, kBootFlow, {6, 0, 0, 0}, false},
        {"asked for", {1, 0, 0}, kBootFlow, {6, 0, 0, 0}, true},
        {"another value", {1, 0, 0}, kBootFlow, {5, 0, 0, 0}, false},
        {"a word of 0x01000006", {1, 0, 0}, kBootFlow, {6, 0, 0, 1}, false},
        {"shorter than a word", {1, 0, 0}, kBootFlow, {6, 0, 0}, false},
        {"control byte 0 not 1", {2, 0, 0}, kBootFlow, {6, 0, 0, 0}, false},
        {"control byte 1 set", {1, 1, 0}, kBootFlow, {6, 0, 0, 0}, false},
        {"another GUID", {1, 0, 0}, kVendor, {6, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set("BootFlow", c.guid, 0, {});
        Set("SIBoardItemControl", kItemControl, 0, {});
        if (!c.control.empty()) {
            ASSERT_EQ(Set("SIBoardItemControl", kItemControl, kNvBsRt, c.control), EFI_SUCCESS);
        }
        EXPECT_EQ(Set("BootFlow", c.guid, kNvBsRt, c.value), EFI_SUCCESS);
        Bytes got;
        if (c.dropped) {
            EXPECT_EQ(Get("BootFlow", c.guid, &got), EFI_NOT_FOUND);
        } else {
            ASSERT_EQ(Get("BootFlow", c.guid, &got), EFI_SUCCESS);
            EXPECT_EQ(got, c.value);
        }
    }
}

TEST_F(HooksTest, SecureBootSetupWriteProbesCmos) {
    // Starting the driver may already have touched ports, so the log is emptied to leave the
    // accesses of this one write.
    GetMachine().GetLog().Clear();
    ASSERT_EQ(Set("SecureBootSetup", kSecureBootSetup, kNvBsRt, {1}), EFI_SUCCESS);
    const auto& log = GetMachine().GetLog().Entries();
    // Ports 0x70 and 0x71 are the CMOS index and data ports. The search finds the first selection
    // of index 0x78, and the data read must be the very next log entry, since an access in between
    // could change the index.
    auto probe = std::find_if(log.begin(), log.end(), [](const board::Access& a) {
        return a.kind == board::AccessKind::kPortWrite && a.address == 0x70 && a.value == 0x78;
    });
    // Both checks are fatal because the lines below dereference the iterator after the probe,
    // which must not be the end of the log.
    ASSERT_NE(probe, log.end());
    ASSERT_NE(probe + 1, log.end());
    EXPECT_EQ((probe + 1)->kind, board::AccessKind::kPortRead);
    EXPECT_EQ((probe + 1)->address, 0x71u);
}

// The watchdog runs with count 15 for the whole write (observed from the settings provider,
// which the post-hook calls inside the bracket) and is stopped afterwards.
class WatchdogTest : public HooksTest {};

TEST_F(WatchdogTest, StoppedAfterTheWriteWithTheArmSettingsLeftBehind) {
    GetSuperIo().SetReg(0x08, 0xF7, 0x10);  // an earlier time-out
    GetSuperIo().SetReg(0x08, 0xF5, 0x0A);
    ASSERT_EQ(Set("Setup", kSetup, kNvBsRt, Bytes(0xD00, 0)), EFI_SUCCESS);
    EXPECT_EQ(GetSuperIo().WatchdogCount(), 0);
    EXPECT_EQ(GetSuperIo().Reg(0x08, 0x30) & 0x01, 0);
    EXPECT_EQ(GetSuperIo().Reg(0x0B, 0xE6) & 0x40, 0);
    EXPECT_EQ(GetSuperIo().Reg(0x0D, 0xF0) & 0x80, 0x80);
    EXPECT_EQ(GetSuperIo().Reg(0x08, 0xF5), 0x00);
    EXPECT_FALSE(GetSuperIo().WatchdogTimedOut());
    EXPECT_FALSE(GetSuperIo().InConfigMode());
    // Disarm first writes 0x55, 0xAA, 0x55, 0xAA to port 0xED five times.
    std::vector<uint64_t> ed;
    for (const board::Access& a : GetMachine().GetLog().Only(board::AccessKind::kPortWrite)) {
        if (a.address == 0xED) ed.push_back(a.value);
    }
    std::vector<uint64_t> pattern;
    for (int i = 0; i < 10; ++i) pattern.insert(pattern.end(), {0x55, 0xAA});
    EXPECT_EQ(ed, pattern);
}

// The Super I/O accesses of one SetVariable, as the chip's ports see them: each arm and
// disarm step selects its device and reads before it changes bits.
TEST_F(WatchdogTest, PortSequenceOfArmAndDisarm) {
    // With these start values the clearing steps change real bits: F5 goes from 0x0A to 0x08 to
    // 0x00, and F7 from 0x10 to 0x00. From zero, those steps would look like plain rewrites.
    GetSuperIo().SetReg(0x08, 0xF5, 0x0A);
    GetSuperIo().SetReg(0x08, 0xF7, 0x10);
    GetMachine().GetLog().Clear();
    ASSERT_EQ(Set("Any", kVendor, kNvBsRt, {1}), EFI_SUCCESS);
    std::vector<std::string> seen;
    // Holds the register last selected through port 0x2E, so that an access to data port 0x2F can
    // be labelled with it. Writing 0x07 and then 0x0B to the two ports becomes "w 07=0B".
    uint8_t index = 0;
    int ed = 0;
    auto hex = [](uint64_t v) {
        // Room for two digits and the terminator. The mask keeps a wider value from being cut off
        // to its upper digits.
        char t[3];
        std::snprintf(t, sizeof t, "%02X", static_cast<unsigned>(v & 0xFF));
        return std::string(t);
    };
    for (const board::Access& a : GetMachine().GetLog().Entries()) {
        bool write = a.kind == board::AccessKind::kPortWrite;
        if (a.kind != board::AccessKind::kPortRead && !write) continue;
        // A run of port 0xED writes is folded into one entry, which is added when another port is
        // accessed. A run at the very end of the log would not be added, but the disarm steps
        // follow it.
        if (a.address != 0xED && ed != 0) {
            seen.push_back("ED x" + std::to_string(ed));
            ed = 0;
        }
        if (a.address == 0xED && write) {
            ++ed;
        } else if (a.address == 0x2E && write) {
            // 0x87 and 0xAA are the mode keys and are recorded as they are; other values select a
            // register and appear with the data access. A register with one of these two numbers
            // could not be traced this way.
            if (a.value == 0x87 || a.value == 0xAA) {
                seen.push_back(hex(a.value));
            } else {
                index = static_cast<uint8_t>(a.value);
            }
        } else if (a.address == 0x2F) {
            seen.push_back((write ? "w " : "r ") + hex(index) + "=" + hex(a.value));
        }
    }
    // clang-format off
    const std::vector<std::string> expected = {
        // Arm.
        "w 07=0B", "r 07=FF", "87", "87",                 // not in configuration mode: enter
        "w 07=0B", "r E6=00", "w E6=40",                  // 0B:E6 |= 0x40
        "w 07=0D", "r F0=00", "w F0=80",                  // 0D:F0 |= 0x80
        "w 07=08", "r 30=00", "w 30=01",                  // 08:30 |= 0x01
        "w 07=08", "r F5=0A", "w F5=08",                  // 08:F5 &= ~0x02
        "w 07=08", "w F6=00",                             // count 0
        "w 07=08", "r F7=10", "w F7=00",                  // 08:F7 &= ~0x10
        "w 07=08", "r F5=08", "w F5=00",                  // 08:F5 &= ~0x08
        "w 07=08", "w F6=0F",                             // count 15
        "AA",
        // Disarm.
        "w 07=0B", "r 07=FF", "87", "87", "ED x20",
        "w 07=0B", "r E6=40", "w E6=00",                  // 0B:E6 &= ~0x40
        "w 07=08", "r 30=01", "w 30=01",                  // 08:30 |= 0x01
        "w 07=08", "w F6=00",                             // count 0
        "w 07=08", "r F7=00", "w F7=00",                  // 08:F7 &= ~0x10
        "w 07=08", "r 30=01", "w 30=00",                  // 08:30 &= ~0x01
        "AA",
    };
    // clang-format on
    EXPECT_EQ(seen, expected);
}

TEST_F(WatchdogTest, CountIsFifteenWhileTheWriteRuns) {
    // The chip's state at the moment the provider is called.
    static board::SuperIo* chip;
    // Provider callbacks are plain function pointers without a context argument, and a local
    // struct can't use the enclosing function's automatic variables, so the results go through
    // statics.
    static int countDuring;
    static bool runningDuring;
    chip = &GetSuperIo();
    // A count of -1 makes the check for 15 fail if the provider's Set is never called.
    countDuring = -1;
    struct Provider {
        static EFI_STATUS EFIAPI Get(const VOID*, VOID**, UINTN*) { return EFI_NOT_FOUND; }
        static EFI_STATUS EFIAPI Set(const VOID*, const VOID*, UINTN) {
            countDuring = chip->WatchdogCount();
            runningDuring = chip->WatchdogRunning();
            return EFI_SUCCESS;
        }
    };
    static SETTINGS_PROVIDER table = {Provider::Get, Provider::Set};
    // The driver is already running, so this table must be picked up after start for the callback
    // to be reached. Both the table and the chip pointer are set before the write that uses them.
    Env().SetSmmConfigurationTable(SETTINGS_PROVIDER_GUID, &table);
    ASSERT_EQ(Set("Setup", kSetup, kNvBsRt, Bytes(0xD00, 0)), EFI_SUCCESS);
    EXPECT_EQ(countDuring, 15);
    EXPECT_TRUE(runningDuring);
    EXPECT_FALSE(GetSuperIo().WatchdogRunning());
}

TEST_F(WatchdogTest, ConfigurationModeIsLeftAsFound) {
    // Two writes of 0x87 put the chip in configuration mode, as a caller that was interrupted
    // midway would have left it.
    GetMachine().PortOut(0x2E, 0x87, 1);
    GetMachine().PortOut(0x2E, 0x87, 1);
    ASSERT_TRUE(GetSuperIo().InConfigMode());
    // The two keys written above must leave the log, or the loop below would count them against
    // the driver.
    GetMachine().GetLog().Clear();
    ASSERT_EQ(Set("Any", kVendor, kNvBsRt, {1}), EFI_SUCCESS);
    EXPECT_TRUE(GetSuperIo().InConfigMode());
    for (const board::Access& a : GetMachine().GetLog().Only(board::AccessKind::kPortWrite)) {
        if (a.address == 0x2E) {
            // Neither the entry key nor the exit key may appear, in arming or disarming. An exit
            // followed by a new entry would end in the right mode and pass the check above, but
            // fails here.
            EXPECT_TRUE(a.value != 0x87 && a.value != 0xAA) << a.value;
        }
    }
}

}  // namespace
}  // namespace varsmm_test
