// Chains 6 (overclocking mode) and 7 (performance and power management) as the host sees
// them: which items are offered, what each reports and which setup bytes a set reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "items/families/item_chains.h"
#include "items/framework/item_chain.h"
#include "items/framework/item_registration.h"
#include "platform_firmware_host.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

// The helpers find a firmware variable by its name together with one of these GUIDs.
constexpr const char* kCpuSetup = "B08F97FF-E6E8-4193-A997-5E9E9B0ADB32";
constexpr const char* kPchSetup = "4570B7F1-ADE8-4943-8DC3-406472842384";
constexpr const char* kSaSetup = "72C5E28C-7783-43A1-8767-FAD73FCCAFA4";
constexpr const char* kOcmr = board::kOcmrGuidText;

// The sixteen settings of the power-save preset, with the value each takes for on and off.
struct PresetEntry {
    const char16_t* variable;
    const char* guid;
    uint32_t offset;
    uint8_t on, off;
};
const PresetEntry kPresetEntries[] = {
    {u"CpuSetup", kCpuSetup, 0x0A, 1, 1},           // Intel(R) SpeedStep(tm)
    {u"CpuSetup", kCpuSetup, 0x15, 1, 0xFF},        // CPU C states
    {u"CpuSetup", kCpuSetup, 0x4C, 6, 0xFF},        // Package C State Limit
    {u"Setup", board::kSetupGuidText, 0x50, 1, 1},  // PCI Express Native Power Management
    {u"Setup", board::kSetupGuidText, 0x51, 1, 0},  // Native ASPM
    {u"PchSetup", kPchSetup, 0x518, 2, 0},          // PCH DMI ASPM
    {u"PchSetup", kPchSetup, 0x11C, 2, 4},          // ASPM
    {u"SaSetup", kSaSetup, 0xAE, 2, 0},             // DMI ASPM
    {u"SaSetup", kSaSetup, 0xAD, 2, 0},             // DMI Gen3 ASPM
    {u"SaSetup", kSaSetup, 0x37B, 3, 0},            // PEG - ASPM
    {u"PchSetup", kPchSetup, 0x53, 0, 0},           // Hot Plug 1 ... 6
    {u"PchSetup", kPchSetup, 0x54, 0, 0},
    {u"PchSetup", kPchSetup, 0x55, 0, 0},
    {u"PchSetup", kPchSetup, 0x56, 0, 0},
    {u"PchSetup", kPchSetup, 0x57, 0, 0},
    {u"PchSetup", kPchSetup, 0x58, 0, 0},
};

class OcPowerChains : public FirmwareItemTest {
  protected:
    size_t IndexOf(uint32_t id) {
        const std::vector<uint32_t> ids = RegisteredIds();
        const auto it = std::find(ids.begin(), ids.end(), id);
        EXPECT_NE(it, ids.end()) << std::hex << id;
        return static_cast<size_t>(it - ids.begin());
    }
    bool Traced(const std::string& line) {
        return std::find(GetTraces().begin(), GetTraces().end(), line) != GetTraces().end();
    }
    // Sets every byte the power-save preset writes to a value it never writes.
    void MarkPresetBytes() {
        for (const PresetEntry& e : kPresetEntries)
            SetVariableByte(e.variable, e.offset, 0x77, e.guid);
    }
};

TEST_F(OcPowerChains, ChainSevenOffersItsSettingsAndKeepsTheTurboProfileInternal) {
    RunItemChain(kItemChain07);
    // The comparison includes the order, so moving an item within the chain fails here too. Item
    // 0B060024 is absent because it is created as internal.
    EXPECT_EQ(RegisteredIds(),
              (std::vector<uint32_t>{0x0B0600A0, 0x0B060001, 0x0B070060, 0x0B070061, 0x0B070062,
                                     0x0B070063, 0x0B070064, 0x0B070065, 0x0B070066, 0x0B070067,
                                     0x0B070068, 0x0B070069, 0x0B070070, 0x0B070071, 0x0B070072,
                                     0x0B070073, 0x0B070074, 0x0B070075, 0x0B060055}));
    EXPECT_TRUE(Traced("C_TURBO_PROFILE::C_TURBO_PROFILE\r\n"));
    EXPECT_TRUE(Traced("register internal item 0B060024\r\n"));
    EXPECT_EQ(InfoById(IndexOf(0x0B060001)).flags, 0x08000000u);
    EXPECT_EQ(Get(0).value, 3u);  // group root
}

TEST_F(OcPowerChains, SystemPerformanceLivesInMemoryAsOneByte) {
    RunItemChain(kItemChain07);
    const size_t performance = IndexOf(0x0B060001);
    EXPECT_EQ(Get(performance).value, 0u);
    EXPECT_EQ(Set(performance, 0x1234, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    const ITEM_STATUS got = Get(performance);
    EXPECT_EQ(got.status, ITEM_STATUS_OK);
    EXPECT_EQ(got.value, 0x34u);
    EXPECT_EQ(MailboxRequests().size(), 0u);
}

TEST_F(OcPowerChains, PowerSavePresetWritesEveryPowerSettingAndIsReadFromTwoOfThem) {
    RunItemChain(kItemChain07);
    const size_t powerSave = IndexOf(0x0B060055);

    ASSERT_EQ(Set(powerSave, 0, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    // One store reaches bytes in four variables. Byte 0x4C of CpuSetup, for instance, becomes 0xFF
    // for value 0 and 6 for value 1.
    EXPECT_EQ(GetVariable(u"CpuSetup", kCpuSetup)[0x0A], 1);
    EXPECT_EQ(GetVariable(u"CpuSetup", kCpuSetup)[0x15], 0xFF);
    EXPECT_EQ(GetVariable(u"CpuSetup", kCpuSetup)[0x4C], 0xFF);
    EXPECT_EQ(GetVariable(u"Setup")[0x51], 0);
    EXPECT_EQ(GetVariable(u"PchSetup", kPchSetup)[0x11C], 4);
    EXPECT_EQ(GetVariable(u"SaSetup", kSaSetup)[0x37B], 0);
    EXPECT_EQ(Get(powerSave).value, 0u);
    EXPECT_TRUE(Traced("C_POWER_SAVE_C_STATE set =0\r\n"));

    ASSERT_EQ(Set(powerSave, 1, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    const std::vector<uint8_t> pch = GetVariable(u"PchSetup", kPchSetup);
    EXPECT_EQ(GetVariable(u"CpuSetup", kCpuSetup)[0x4C], 6);
    EXPECT_EQ(pch[0x518], 2);
    EXPECT_EQ(pch[0x11C], 2);
    EXPECT_EQ(GetVariable(u"SaSetup", kSaSetup)[0x37B], 3);
    // Both ends count, so six bytes in a row have to be zero.
    for (uint32_t offset = 0x53; offset <= 0x58; ++offset) EXPECT_EQ(pch[offset], 0) << offset;
    EXPECT_EQ(Get(powerSave).value, 1u);
    // The trace shows the raw byte 6 from CpuSetup, while the item reports 1: the reading is
    // translated before it reaches the host.
    EXPECT_TRUE(Traced("C_POWER_SAVE_C_STATE get =0x6\r\n"));
}

// One case per preset entry and state, each byte set to something else first.
TEST_F(OcPowerChains, PowerSavePresetWritesEachEntryItsValue) {
    RunItemChain(kItemChain07);
    // Each setting is one byte: the byte above one that is no setting itself stays.
    const auto isEntry = [](const PresetEntry& e, uint32_t offset) {
        for (const PresetEntry& other : kPresetEntries) {
            if (other.guid == e.guid && other.offset == offset) return true;
        }
        return false;
    };
    for (const bool on : {true, false}) {
        MarkPresetBytes();
        for (const PresetEntry& e : kPresetEntries) {
            if (!isEntry(e, e.offset + 1)) SetVariableByte(e.variable, e.offset + 1, 0x5A, e.guid);
        }
        ASSERT_EQ(Set(IndexOf(0x0B060055), on ? 1 : 0, ITEM_OP_STORE).status, ITEM_STATUS_OK);
        for (const PresetEntry& e : kPresetEntries) {
            SCOPED_TRACE(testing::Message() << (on ? "on, " : "off, ") << std::hex << e.offset);
            const std::vector<uint8_t> v = GetVariable(e.variable, e.guid);
            EXPECT_EQ(v.at(e.offset), on ? e.on : e.off);
            if (!isEntry(e, e.offset + 1)) {
                EXPECT_EQ(v.at(e.offset + 1), 0x5A);
            }
        }
    }
}

// A setting that cannot be written does not stop the others; the preset reports it.
TEST_F(OcPowerChains, PowerSavePresetWritesEveryEntryAfterAFailedOne) {
    RunItemChain(kItemChain07);
    const size_t powerSave = IndexOf(0x0B060055);  // before a slot is emptied
    ItemSlot<0x0B070060>::object = nullptr;        // "Intel(R) SpeedStep(tm)", written first
    MarkPresetBytes();
    EXPECT_EQ(Set(powerSave, 1, ITEM_OP_STORE).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(GetVariable(u"CpuSetup", kCpuSetup)[0x0A], 0x77);
    for (const PresetEntry& e : kPresetEntries) {
        if (e.offset == 0x0A) continue;
        SCOPED_TRACE(testing::Message() << std::hex << e.offset);
        EXPECT_EQ(GetVariable(e.variable, e.guid).at(e.offset), e.on);
    }
}

// The internal turbo-profile item stores a profile in its two hidden settings, and a store
// that did not land is a failure even when the other one did.
TEST_F(OcPowerChains, TurboProfileStoresBothSettingsAndReportsALostOne) {
    RunItemChain(kItemChain07);
    C_ITEM* profile = ItemSlot<0x0B060024>::object;
    ASSERT_NE(profile, nullptr);
    ITEM_STATUS s = GetRecord(0x12, ITEM_OP_STORE);  // profile 2 (the low four bits)
    profile->SetItem(&s);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(GetVariable(u"VARSTORE_OCMR_SETTINGS_NAME", kOcmr)[0x2F], 2);
    EXPECT_EQ(GetVariable(u"VARSTORE_OCMR_SETTINGS_NAME", kOcmr)[0x30], 0);
    EXPECT_TRUE(Traced("apply TURBO_PROFILE_SETTINGS Done\r\n"));
    // One byte each; the profile is the value's low four bits; without the store bit nothing
    // is written.
    SetVariableByte(u"VARSTORE_OCMR_SETTINGS_NAME", 0x31, 0x5A, kOcmr);
    s = GetRecord(0x21, ITEM_OP_STORE);
    profile->SetItem(&s);
    EXPECT_EQ(GetVariable(u"VARSTORE_OCMR_SETTINGS_NAME", kOcmr)[0x2F], 1);
    EXPECT_EQ(GetVariable(u"VARSTORE_OCMR_SETTINGS_NAME", kOcmr)[0x31], 0x5A);
    s = GetRecord(2, ITEM_OP_APPLY);
    profile->SetItem(&s);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 2u);  // the host's value is only rewritten by a store
    EXPECT_EQ(GetVariable(u"VARSTORE_OCMR_SETTINGS_NAME", kOcmr)[0x2F], 1);
    s = GetRecord(0);
    profile->GetItem(&s);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 1u);

    ItemSlot<0x0B24FF00>::object = nullptr;
    s = GetRecord(0, ITEM_OP_STORE);
    profile->SetItem(&s);
    EXPECT_EQ(s.status, ITEM_STATUS_FAILED);
    EXPECT_EQ(GetVariable(u"VARSTORE_OCMR_SETTINGS_NAME", kOcmr)[0x30], 1);  // the other landed
}

TEST_F(OcPowerChains, PowerSaveReadsOffWhenThePackageLimitIsNotSix) {
    SetVariableByte(u"CpuSetup", 0x15, 1, kCpuSetup);
    // 0xFF is the value the off preset stores here. Both bytes are planted directly, so the item
    // has to judge settings it did not write itself.
    SetVariableByte(u"CpuSetup", 0x4C, 0xFF, kCpuSetup);
    RunItemChain(kItemChain07);
    const ITEM_STATUS s = Get(IndexOf(0x0B060055));
    // Settings that do not match the preset are a valid answer of 0, not a failure.
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 0u);
}

// A preset whose writes the firmware never received is not reported as set, nor read from
// settings that could not be read.
TEST_F(OcPowerChains, PowerSaveOverAnUnusableMailboxFails) {
    RunItemChain(kItemChain07);
    const size_t powerSave = IndexOf(0x0B060055);
    // Broken only after the chain has run, so the items are registered normally and just the set
    // and the get below meet the fault.
    BreakMailbox(MailboxBreakage::kNoSmiPort);
    EXPECT_EQ(Set(powerSave, 1, ITEM_OP_STORE).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(Get(powerSave).status, ITEM_STATUS_FAILED);
    RepairMailbox();
    // 8 is neither the 6 nor the 0xFF of the two presets, so it shows that no part of the set
    // arrived.
    EXPECT_EQ(GetVariable(u"CpuSetup", kCpuSetup)[0x4C], 8);  // the default, untouched
}

TEST_F(OcPowerChains, CustomRatioIsOfferedOnlyWithProgrammableRatioLimits) {
    // The order of the two passes matters. Traces are not cleared in between, so the internal line
    // from a pass without the feature would still be found in a later pass with it.
    for (const bool programmable : {true, false}) {
        SCOPED_TRACE(programmable);
        plimo::ClearRegistrations();
        // Bit 28 of MSR 0xCE reports programmable ratio limits. It has to be in place before the
        // chain runs, because whether the item is registered is settled there.
        GetMachine().Cpu().SetMsr(0xCE, programmable ? 1ull << 28 : 0);
        RunItemChain(kItemChain06);
        const std::vector<uint32_t> ids = RegisteredIds();
        // Comparing with exactly one also catches an item registered twice.
        const bool offered = std::count(ids.begin(), ids.end(), 0x09060001u) == 1;
        EXPECT_EQ(offered, programmable);
        EXPECT_EQ(Traced("register internal item 09060001\r\n"), !programmable);
    }
}

TEST_F(OcPowerChains, CustomRatioReportsTwoAndKeepsTheByteForFF) {
    GetMachine().Cpu().SetMsr(0xCE, 1ull << 28);
    SetVariableByte(u"VARSTORE_OCMR_SETTINGS_NAME", 0x34, 3, kOcmr);
    RunItemChain(kItemChain06);
    const size_t custom = IndexOf(0x09060001);
    EXPECT_EQ(Get(custom).value, 2u);
    const size_t requests = MailboxRequests().size();
    EXPECT_EQ(Set(custom, 0xFF, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    EXPECT_EQ(MailboxRequests().size(), requests);
    SetVariableByte(u"VARSTORE_OCMR_SETTINGS_NAME", 0x35, 0x5A, kOcmr);
    EXPECT_EQ(Set(custom, 1, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    EXPECT_EQ(GetVariable(u"VARSTORE_OCMR_SETTINGS_NAME", kOcmr)[0x34], 1);
    EXPECT_EQ(GetVariable(u"VARSTORE_OCMR_SETTINGS_NAME", kOcmr)[0x35], 0x5A);  // one byte
    const ITEM_STATUS got = Get(custom);
    EXPECT_EQ(got.status, ITEM_STATUS_OK);
    EXPECT_EQ(got.value, 2u);
}

// Without the CPU tuning chain there is no hidden switch, and the stored mode stands.
TEST_F(OcPowerChains, OcModeIsManualWhileTheHiddenOverclockingSwitchIsOn) {
    SetVariableByte(u"VARSTORE_OCMR_SETTINGS_NAME", 0x00, 3, kOcmr);
    SetVariableByte(u"VARSTORE_OCMR_SETTINGS_NAME", 0x01, 0x5A, kOcmr);  // not the mode's
    struct Case {
        uint8_t hiddenSwitch;
        bool tuningChain;
        uint32_t mode;
    };
    for (const Case& c : {Case{1, false, 3}, Case{0, true, 3}, Case{1, true, 1}}) {
        SCOPED_TRACE(testing::Message() << int{c.hiddenSwitch} << (c.tuningChain ? " with" : ""));
        plimo::ClearRegistrations();
        SetVariableByte(u"VARSTORE_OCMR_SETTINGS_NAME", 0x15E, c.hiddenSwitch, kOcmr);
        if (c.tuningChain) RunItemChain(kItemChain02);
        RunItemChain(kItemChain06);
        const ITEM_STATUS s = Get(IndexOf(0x09080000));
        EXPECT_EQ(s.status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, c.mode);
    }
    // A stored mode that cannot be read is a failure, the hidden switch notwithstanding.
    BreakMailbox(MailboxBreakage::kBufferUnmappable);
    plimo::ClearRegistrations();
    RunItemChain(kItemChain06);
    EXPECT_EQ(Get(IndexOf(0x09080000)).status, ITEM_STATUS_FAILED);
}

}  // namespace
