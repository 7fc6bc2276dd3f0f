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
    void SetUp() override { ASSERT_EQ(start(), EFI_SUCCESS); }
    Bytes value(const char* name, const EFI_GUID& guid) {
        Bytes d;
        EXPECT_EQ(get(name, guid, &d), EFI_SUCCESS) << name;
        return d;
    }
    EFI_STATUS suspendRuntimeRules(UINTN suspend) {
        auto* table = static_cast<uint64_t*>(env().smmConfigurationTable(RUNTIME_SWITCH_GUID));
        return reinterpret_cast<RUNTIME_RULES_SWITCH>(static_cast<uintptr_t>(*table))(suspend);
    }
};

TEST_F(ModeRulesTest, ReadyToLockInitialisesTheMemoryOverwriteVariables) {
    EXPECT_EQ(set(kMorName, kMor, NV_BS_RT, {0x10}), EFI_SUCCESS);  // no rules before the lock
    ASSERT_EQ(set(kMorName, kMor, 0, {}), EFI_SUCCESS);
    env().signalReadyToLock();
    EXPECT_EQ(value(kLockName, kMorLock), Bytes{0});
    EXPECT_EQ(value(kMorName, kMor), Bytes{0});
}

TEST_F(ModeRulesTest, MemoryOverwriteControlValues) {
    env().signalReadyToLock();
    struct Case {
        uint32_t attributes;
        Bytes data;
        EFI_STATUS expected;
    };
    const Case cases[] = {
        {NV_BS_RT, {0x11}, EFI_SUCCESS},           {NV_BS_RT, {0x01}, EFI_SUCCESS},
        {NV_BS_RT, {0x10}, EFI_INVALID_PARAMETER}, {NV_BS_RT, {0x02}, EFI_INVALID_PARAMETER},
        {NV_BS, {0x01}, EFI_INVALID_PARAMETER},    {NV_BS_RT, {1, 0}, EFI_INVALID_PARAMETER},
        {NV_BS_RT, {}, EFI_INVALID_PARAMETER},  // cannot be deleted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.data));
        EXPECT_EQ(set(kMorName, kMor, c.attributes, c.data), c.expected);
    }
    EXPECT_EQ(value(kMorName, kMor), Bytes{0x01});
}

TEST_F(ModeRulesTest, LockWithoutKeyHoldsForTheBoot) {
    env().signalReadyToLock();
    EXPECT_EQ(set(kLockName, kMorLock, NV_BS_RT, {}), EFI_WRITE_PROTECTED);
    EXPECT_EQ(set(kLockName, kMorLock, NV_BS_RT, {2}), EFI_INVALID_PARAMETER);
    EXPECT_EQ(set(kLockName, kMorLock, NV_BS, {1}), EFI_INVALID_PARAMETER);
    ASSERT_EQ(set(kLockName, kMorLock, NV_BS_RT, {1}), EFI_SUCCESS);
    EXPECT_EQ(value(kLockName, kMorLock), Bytes{1});
    EXPECT_EQ(set(kMorName, kMor, NV_BS_RT, {1}), EFI_ACCESS_DENIED);
    EXPECT_EQ(set(kLockName, kMorLock, NV_BS_RT, {0}), EFI_ACCESS_DENIED);
    EXPECT_EQ(set(kLockName, kMorLock, NV_BS_RT, Bytes(8, 1)), EFI_ACCESS_DENIED);
}

TEST_F(ModeRulesTest, KeyOpensTheLockAndAWrongKeyErasesIt) {
    env().signalReadyToLock();
    const Bytes key = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(set(kLockName, kMorLock, NV_BS_RT, key), EFI_SUCCESS);
    EXPECT_EQ(value(kLockName, kMorLock), Bytes{2});
    EXPECT_EQ(set(kMorName, kMor, NV_BS_RT, {1}), EFI_ACCESS_DENIED);
    // The right key opens it: the value returns to 0 and the control is writable again.
    ASSERT_EQ(set(kLockName, kMorLock, NV_BS_RT, key), EFI_SUCCESS);
    EXPECT_EQ(value(kLockName, kMorLock), Bytes{0});
    EXPECT_EQ(set(kMorName, kMor, NV_BS_RT, {1}), EFI_SUCCESS);
    // Lock again; one wrong attempt erases the key, so the right one fails afterwards.
    ASSERT_EQ(set(kLockName, kMorLock, NV_BS_RT, key), EFI_SUCCESS);
    EXPECT_EQ(set(kLockName, kMorLock, NV_BS_RT, Bytes(8, 9)), EFI_ACCESS_DENIED);
    EXPECT_EQ(set(kLockName, kMorLock, NV_BS_RT, key), EFI_ACCESS_DENIED);
    EXPECT_EQ(value(kLockName, kMorLock), Bytes{2});
}

TEST_F(ModeRulesTest, LockListIsEnforcedAfterReadyToLockOnTheCheckedFormOnly) {
    ASSERT_EQ(set("Locked", kVendor, NV_BS_RT, {1}), EFI_SUCCESS);
    EXPECT_EQ(smi().lockVariable(u"Locked", kVendor), EFI_SUCCESS);
    EXPECT_EQ(smi().lockVariable(u"", kVendor), EFI_INVALID_PARAMETER);
    // Before ready-to-lock the entry is registered but not enforced.
    EXPECT_EQ(set("Locked", kVendor, NV_BS_RT, {2}), EFI_SUCCESS);
    env().signalReadyToLock();
    EXPECT_EQ(smi().lockVariable(u"Other", kVendor), EFI_ACCESS_DENIED);
    EXPECT_EQ(set("Locked", kVendor, NV_BS_RT, {3}), EFI_WRITE_PROTECTED);
    EXPECT_EQ(set("Locked", kVendor, 0, {}), EFI_WRITE_PROTECTED);
    uint8_t v = 4;
    EXPECT_EQ(checkedVariables()->SmmSetVariable(u"Locked", &kVendor, NV_BS_RT, 1, &v),
              EFI_WRITE_PROTECTED);
    EXPECT_EQ(env().smmRuntimeServices()->SetVariable(u"Locked", &kVendor, NV_BS_RT, 1, &v),
              EFI_WRITE_PROTECTED);
    // Same name, other GUID: not listed.
    EXPECT_EQ(set("Locked", kGlobal, NV_BS_RT, {3}), EFI_INVALID_PARAMETER);
    EXPECT_EQ(set("Locked2", kVendor, NV_BS_RT, {3}), EFI_SUCCESS);
    // SMM code writes through the protocol form.
    EXPECT_EQ(protocolSet("Locked", kVendor, NV_BS_RT, {5}), EFI_SUCCESS);
    EXPECT_EQ(value("Locked", kVendor), Bytes{5});
}

TEST_F(ModeRulesTest, LockListRunsOutOfRoom) {
    // Entries of 24 bytes plus a 200-character name: the 0x17FE8-byte list holds 229 of them.
    std::u16string name(199, u'n');
    int accepted = 0;
    EFI_STATUS s = EFI_SUCCESS;
    for (int i = 0; i < 300 && s == EFI_SUCCESS; ++i) {
        EFI_GUID g = kVendor;
        g.Data1 = static_cast<uint32_t>(i);
        s = smi().lockVariable(name, g);
        accepted += s == EFI_SUCCESS;
    }
    EXPECT_EQ(s, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(accepted, 0x17FE8 / (24 + 400));
}

TEST_F(ModeRulesTest, RuntimeOnlyModeAfterExitBootServices) {
    ASSERT_EQ(set("BootOnly", kVendor, NV_BS, {1}), EFI_SUCCESS);
    ASSERT_EQ(set("Runtime", kVendor, NV_BS_RT, {2}), EFI_SUCCESS);
    ASSERT_EQ(set("Volatile", kVendor, BS_RT, {3}), EFI_SUCCESS);
    EXPECT_EQ(smi().exitBootServices(), EFI_SUCCESS);

    Bytes d;
    EXPECT_EQ(get("BootOnly", kVendor, &d), EFI_NOT_FOUND);
    EXPECT_EQ(get("Runtime", kVendor, &d), EFI_SUCCESS);
    auto listed = names();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), u"BootOnly"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), u"Runtime"), 1);
    // Volatile variables can be neither written nor deleted; new writes need NV and RT.
    EXPECT_EQ(set("Volatile", kVendor, BS_RT, {4}), EFI_INVALID_PARAMETER);
    EXPECT_EQ(set("Volatile", kVendor, 0, {}), EFI_INVALID_PARAMETER);
    EXPECT_EQ(set("New", kVendor, NV_BS, {4}), EFI_INVALID_PARAMETER);
    EXPECT_EQ(set("BootOnly", kVendor, NV_BS_RT, {5}), EFI_INVALID_PARAMETER);
    EXPECT_EQ(set("Runtime", kVendor, NV_BS_RT, {6}), EFI_SUCCESS);

    // The switch suspends the runtime-only rules, and brings them back.
    ASSERT_EQ(suspendRuntimeRules(1), EFI_SUCCESS);
    EXPECT_EQ(get("BootOnly", kVendor, &d), EFI_SUCCESS);
    listed = names();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), u"BootOnly"), 1);
    EXPECT_EQ(set("New", kVendor, NV_BS, {4}), EFI_SUCCESS);
    ASSERT_EQ(suspendRuntimeRules(0), EFI_SUCCESS);
    EXPECT_EQ(get("BootOnly", kVendor, &d), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace varsmm_test
