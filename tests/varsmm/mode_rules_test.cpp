// The rules that depend on the driver's modes: memory-overwrite control and its lock key,
// the lock list around ready-to-lock, runtime-only mode after exit boot services and the
// runtime-rules switch.
#include <algorithm>

#include "tests/varsmm/driver_fixture.h"
#include "uefi/variable_protocols.h"

namespace varsmm_test {
namespace {

constexpr EFI_GUID kMor = {
    0xE20939BE, 0x32D4, 0x41BE, {0xA1, 0x50, 0x89, 0x7F, 0x85, 0xD4, 0x98, 0x29}};
constexpr EFI_GUID kMorLock = {
    0xBB983CCF, 0x151D, 0x40E1, {0xA0, 0x7B, 0x4A, 0x17, 0xBE, 0x16, 0x82, 0x92}};
const char* const kMorName = "MemoryOverwriteRequestControl";
const char* const kLockName = "MemoryOverwriteRequestControlLock";

class ModeRulesTest : public DriverTest {
  protected:
    void SetUp() override { ASSERT_EQ(Start(), EFI_SUCCESS); }
    // A failed Get is recorded with the variable's name but doesn't stop the test, so a mismatch
    // reported by the caller may follow from it.
    Bytes Value(const char* name, const EFI_GUID& guid) {
        Bytes d;
        EXPECT_EQ(Get(name, guid, &d), EFI_SUCCESS) << name;
        return d;
    }
    // The configuration table entry holds the function's address as a 64-bit number, which is read
    // and cast before the call. The driver must have published it, since the pointer is used
    // without a check. 1 suspends the rules and 0 restores them.
    EFI_STATUS SuspendRuntimeRules(UINTN suspend) {
        auto* table = static_cast<uint64_t*>(Env().SmmConfigurationTable(RUNTIME_SWITCH_GUID));
        return reinterpret_cast<RUNTIME_RULES_SWITCH>(static_cast<uintptr_t>(*table))(suspend);
    }
};

TEST_F(ModeRulesTest, ReadyToLockInitialisesTheMemoryOverwriteVariables) {
    EXPECT_EQ(Set(kMorName, kMor, kNvBsRt, {0x10}), EFI_SUCCESS);  // no rules before the lock
    // Zero attributes with no data delete the variable, so the 0 read at the end must have been
    // created at ready-to-lock and is not left over from the earlier write.
    ASSERT_EQ(Set(kMorName, kMor, 0, {}), EFI_SUCCESS);
    Env().SignalReadyToLock();
    EXPECT_EQ(Value(kLockName, kMorLock), Bytes{0});
    EXPECT_EQ(Value(kMorName, kMor), Bytes{0});
}

TEST_F(ModeRulesTest, MemoryOverwriteControlValues) {
    Env().SignalReadyToLock();
    struct Case {
        uint32_t attributes;
        Bytes data;
        EFI_STATUS expected;
    };
    // After ready-to-lock 0x10 is refused, although the same write succeeds before it. The refused
    // cases vary the value, the attributes or the size. The cases share one variable, so their
    // order matters.
    const Case cases[] = {
        {kNvBsRt, {0x11}, EFI_SUCCESS},           {kNvBsRt, {0x01}, EFI_SUCCESS},
        {kNvBsRt, {0x10}, EFI_INVALID_PARAMETER}, {kNvBsRt, {0x02}, EFI_INVALID_PARAMETER},
        {kNvBs, {0x01}, EFI_INVALID_PARAMETER},    {kNvBsRt, {1, 0}, EFI_INVALID_PARAMETER},
        {kNvBsRt, {}, EFI_INVALID_PARAMETER},  // cannot be deleted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.data));
        EXPECT_EQ(Set(kMorName, kMor, c.attributes, c.data), c.expected);
    }
    // The second case was the last one accepted, so 0x01 also shows that none of the refused
    // writes changed the stored value.
    EXPECT_EQ(Value(kMorName, kMor), Bytes{0x01});
}

TEST_F(ModeRulesTest, LockWithoutKeyHoldsForTheBoot) {
    Env().SignalReadyToLock();
    // These three refusals must leave the lock open, or the locking write after them would fail.
    // Deleting gives a different status from a bad value or bad attributes.
    EXPECT_EQ(Set(kLockName, kMorLock, kNvBsRt, {}), EFI_WRITE_PROTECTED);
    EXPECT_EQ(Set(kLockName, kMorLock, kNvBsRt, {2}), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Set(kLockName, kMorLock, kNvBs, {1}), EFI_INVALID_PARAMETER);
    ASSERT_EQ(Set(kLockName, kMorLock, kNvBsRt, {1}), EFI_SUCCESS);
    EXPECT_EQ(Value(kLockName, kMorLock), Bytes{1});
    EXPECT_EQ(Set(kMorName, kMor, kNvBsRt, {1}), EFI_ACCESS_DENIED);
    EXPECT_EQ(Set(kLockName, kMorLock, kNvBsRt, {0}), EFI_ACCESS_DENIED);
    // Eight bytes have the form of a key, but the lock was set without one, so there is nothing
    // they could match.
    EXPECT_EQ(Set(kLockName, kMorLock, kNvBsRt, Bytes(8, 1)), EFI_ACCESS_DENIED);
}

TEST_F(ModeRulesTest, KeyOpensTheLockAndAWrongKeyErasesIt) {
    Env().SignalReadyToLock();
    const Bytes key = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(Set(kLockName, kMorLock, kNvBsRt, key), EFI_SUCCESS);
    EXPECT_EQ(Value(kLockName, kMorLock), Bytes{2});
    EXPECT_EQ(Set(kMorName, kMor, kNvBsRt, {1}), EFI_ACCESS_DENIED);
    // The right key opens it: the value returns to 0 and the control is writable again.
    ASSERT_EQ(Set(kLockName, kMorLock, kNvBsRt, key), EFI_SUCCESS);
    EXPECT_EQ(Value(kLockName, kMorLock), Bytes{0});
    EXPECT_EQ(Set(kMorName, kMor, kNvBsRt, {1}), EFI_SUCCESS);
    // A one-byte attempt while locked is refused and leaves the key.
    ASSERT_EQ(Set(kLockName, kMorLock, kNvBsRt, key), EFI_SUCCESS);
    EXPECT_EQ(Set(kLockName, kMorLock, kNvBsRt, {0}), EFI_ACCESS_DENIED);
    ASSERT_EQ(Set(kLockName, kMorLock, kNvBsRt, key), EFI_SUCCESS);
    // Lock again; one wrong attempt erases the key, so the right one fails afterwards, and so
    // does the erased key's zeros.
    ASSERT_EQ(Set(kLockName, kMorLock, kNvBsRt, key), EFI_SUCCESS);
    EXPECT_EQ(Set(kLockName, kMorLock, kNvBsRt, Bytes(8, 9)), EFI_ACCESS_DENIED);
    EXPECT_EQ(Set(kLockName, kMorLock, kNvBsRt, key), EFI_ACCESS_DENIED);
    EXPECT_EQ(Set(kLockName, kMorLock, kNvBsRt, Bytes(8, 0)), EFI_ACCESS_DENIED);
    EXPECT_EQ(Value(kLockName, kMorLock), Bytes{2});
}

// The key lives in SMRAM only while it is stored: a wrong attempt wipes it. (SMM callers hand
// their data in place, so the driver's copy is the only one in SMRAM.)
TEST_F(ModeRulesTest, AWrongAttemptWipesTheKeyFromSmram) {
    Env().SignalReadyToLock();
    const Bytes key = {0x5A, 0xC3, 0x96, 0x0F, 0xE1, 0x3C, 0xA5, 0x78};
    auto inSmram = [this, &key] {
        const uint8_t* base = Env().GetSmram().Base();
        const uint8_t* end = base + Env().GetSmram().Size();
        return std::search(base, end, key.begin(), key.end()) != end;
    };
    ASSERT_EQ(ProtocolSet(kLockName, kMorLock, kNvBsRt, key), EFI_SUCCESS);
    EXPECT_TRUE(inSmram());
    EXPECT_EQ(ProtocolSet(kLockName, kMorLock, kNvBsRt, Bytes(8, 9)), EFI_ACCESS_DENIED);
    EXPECT_FALSE(inSmram());
}

// The rules are those of the two variables only: their names under other GUIDs, and other
// names under their GUIDs, are plain variables.
TEST_F(ModeRulesTest, MemoryOverwriteRulesKnowTheirTwoVariablesOnly) {
    Env().SignalReadyToLock();
    ASSERT_EQ(Set(kLockName, kMorLock, kNvBsRt, {1}), EFI_SUCCESS);  // locked
    EXPECT_EQ(Set(kLockName, kVendor, kNvBsRt, {5}), EFI_SUCCESS);
    EXPECT_EQ(Set(kMorName, kVendor, kNvBsRt, {0x10}), EFI_SUCCESS);
    EXPECT_EQ(Set("Other", kMorLock, kNvBsRt, {5}), EFI_SUCCESS);
    EXPECT_EQ(Set("Other", kMor, kNvBsRt, {0x10}), EFI_SUCCESS);
}

TEST_F(ModeRulesTest, MemoryOverwriteLockRefusalsInTheirOrder) {
    Env().SignalReadyToLock();
    uint8_t value = 1;
    // Data missing for a size, then no attributes, then wrong attributes or size.
    EXPECT_EQ(Variables()->SmmSetVariable(u"MemoryOverwriteRequestControlLock", &kMorLock, kNvBsRt,
                                          8, nullptr),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(
        Variables()->SmmSetVariable(u"MemoryOverwriteRequestControlLock", &kMorLock, 0, 1, &value),
        EFI_WRITE_PROTECTED);
    EXPECT_EQ(Set(kLockName, kMorLock, 0x06, {1}), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Set(kLockName, kMorLock, kNvBsRt, {1, 0}), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Value(kLockName, kMorLock), Bytes{0});
}

TEST_F(ModeRulesTest, LockListIsEnforcedAfterReadyToLockOnTheCheckedFormOnly) {
    ASSERT_EQ(Set("Locked", kVendor, kNvBsRt, {1}), EFI_SUCCESS);
    EXPECT_EQ(Smi().LockVariable(u"Locked", kVendor), EFI_SUCCESS);
    EXPECT_EQ(Smi().LockVariable(u"", kVendor), EFI_INVALID_PARAMETER);
    // Before ready-to-lock the entry is registered but not enforced.
    EXPECT_EQ(Set("Locked", kVendor, kNvBsRt, {2}), EFI_SUCCESS);
    Env().SignalReadyToLock();
    EXPECT_EQ(Smi().LockVariable(u"Other", kVendor), EFI_ACCESS_DENIED);
    EXPECT_EQ(Set("Locked", kVendor, kNvBsRt, {3}), EFI_WRITE_PROTECTED);
    EXPECT_EQ(Set("Locked", kVendor, 0, {}), EFI_WRITE_PROTECTED);
    uint8_t v = 4;
    EXPECT_EQ(CheckedVariables()->SmmSetVariable(u"Locked", &kVendor, kNvBsRt, 1, &v),
              EFI_WRITE_PROTECTED);
    EXPECT_EQ(Env().SmmRuntimeServices()->SetVariable(u"Locked", &kVendor, kNvBsRt, 1, &v),
              EFI_WRITE_PROTECTED);
    // Same name, other GUID: not listed.
    EXPECT_EQ(Set("Locked", kGlobal, kNvBsRt, {3}), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Set("Locked2", kVendor, kNvBsRt, {3}), EFI_SUCCESS);
    EXPECT_EQ(Set("Xocked", kVendor, kNvBsRt, {3}), EFI_SUCCESS);  // differs in its first character
    // SMM code writes through the protocol form.
    EXPECT_EQ(ProtocolSet("Locked", kVendor, kNvBsRt, {5}), EFI_SUCCESS);
    EXPECT_EQ(Value("Locked", kVendor), Bytes{5});
}

TEST_F(ModeRulesTest, LockListRunsOutOfRoom) {
    // Entries of 24 bytes plus a 200-character name: the 0x17FE8-byte list holds 229 of them.
    std::u16string name(199, u'n');
    int accepted = 0;
    EFI_STATUS s = EFI_SUCCESS;
    // The limit of 300 is above the capacity, so the loop normally ends on the first refusal. If
    // the list never filled up, the status would still be success and the check below would fail.
    for (int i = 0; i < 300 && s == EFI_SUCCESS; ++i) {
        EFI_GUID g = kVendor;
        // A new GUID for each request makes the entries distinct, so the count doesn't depend on
        // how duplicates are handled.
        g.Data1 = static_cast<uint32_t>(i);
        s = Smi().LockVariable(name, g);
        accepted += s == EFI_SUCCESS;
    }
    EXPECT_EQ(s, EFI_OUT_OF_RESOURCES);
    // 199 characters and the terminator take 400 bytes, so an entry needs 424. The division 98280
    // / 424 rounds down to 231, as a partly fitting entry is not accepted.
    EXPECT_EQ(accepted, 0x17FE8 / (24 + 400));
}

// The list takes entries up to its last byte: 350 entries of 280 bytes (24 and a 127-character
// name) leave 280, which an entry of 288 does not get and one of 280 fills.
TEST_F(ModeRulesTest, LockListFillsToItsLastByte) {
    auto entry = [](int i, size_t characters) {
        EFI_GUID g = kVendor;
        g.Data1 = static_cast<uint32_t>(i);
        return std::make_pair(std::u16string(characters, u'n'), g);
    };
    for (int i = 0; i < 350; ++i) {
        const auto [name, guid] = entry(i, 127);
        ASSERT_EQ(Smi().LockVariable(name, guid), EFI_SUCCESS) << i;
    }
    const auto [tooLong, g1] = entry(350, 131);
    EXPECT_EQ(Smi().LockVariable(tooLong, g1), EFI_OUT_OF_RESOURCES);
    const auto [fits, g2] = entry(351, 127);
    EXPECT_EQ(Smi().LockVariable(fits, g2), EFI_SUCCESS);
    const auto [any, g3] = entry(352, 1);
    EXPECT_EQ(Smi().LockVariable(any, g3), EFI_OUT_OF_RESOURCES);
    // The last entry is enforced like the first.
    ASSERT_EQ(Set(std::string(127, 'n'), g2, kNvBsRt, {1}), EFI_SUCCESS);
    Env().SignalReadyToLock();
    EXPECT_EQ(Set(std::string(127, 'n'), g2, kNvBsRt, {2}), EFI_WRITE_PROTECTED);
}

TEST_F(ModeRulesTest, RuntimeOnlyModeAfterExitBootServices) {
    // The three variables differ in attributes: without runtime access, with it, and volatile with
    // it. The rules below treat them differently.
    ASSERT_EQ(Set("BootOnly", kVendor, kNvBs, {1}), EFI_SUCCESS);
    ASSERT_EQ(Set("Runtime", kVendor, kNvBsRt, {2}), EFI_SUCCESS);
    ASSERT_EQ(Set("Volatile", kVendor, kBsRt, {3}), EFI_SUCCESS);
    EXPECT_EQ(Smi().ExitBootServices(), EFI_SUCCESS);

    Bytes d;
    EXPECT_EQ(Get("BootOnly", kVendor, &d), EFI_NOT_FOUND);
    EXPECT_EQ(Get("Runtime", kVendor, &d), EFI_SUCCESS);
    auto listed = GetNames();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), u"BootOnly"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), u"Runtime"), 1);
    // Volatile variables can be neither written nor deleted; new writes need NV and RT.
    EXPECT_EQ(Set("Volatile", kVendor, kBsRt, {4}), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Set("Volatile", kVendor, 0, {}), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Set("New", kVendor, kNvBs, {4}), EFI_INVALID_PARAMETER);
    // The attributes asked for are allowed in this mode, but the stored variable has no runtime
    // access, so it can't be replaced by a runtime one.
    EXPECT_EQ(Set("BootOnly", kVendor, kNvBsRt, {5}), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Set("Runtime", kVendor, kNvBsRt, {6}), EFI_SUCCESS);

    // The switch suspends the runtime-only rules, and brings them back.
    ASSERT_EQ(SuspendRuntimeRules(1), EFI_SUCCESS);
    // The variable was hidden and not removed, so it is readable again as soon as the rules are
    // suspended.
    EXPECT_EQ(Get("BootOnly", kVendor, &d), EFI_SUCCESS);
    listed = GetNames();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), u"BootOnly"), 1);
    // The same write was refused above, which shows that the mode was the reason and not the
    // arguments.
    EXPECT_EQ(Set("New", kVendor, kNvBs, {4}), EFI_SUCCESS);
    ASSERT_EQ(SuspendRuntimeRules(0), EFI_SUCCESS);
    EXPECT_EQ(Get("BootOnly", kVendor, &d), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace varsmm_test
