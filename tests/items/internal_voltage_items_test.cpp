// The four internal voltage items: their block of sub-records, the pairs a host sends, and
// what reaches the overclocking mailbox.
#include <gtest/gtest.h>

#include <vector>

#include "cpu_tuning_fixture.h"

namespace {

using namespace cpu_ids;

// The third word expected in each sub-record.
constexpr int32_t kFlags = 0x08000000;

// Loads a processor profile, calls an item the way a host does, then looks at the simulated
// mailbox for the effect. Load comes first in each test, because the items are looked up by id and
// answer from the loaded processor.
class InternalVoltageItems : public CpuTuningTest {
  protected:
    // 1200 mV target, -50 mV offset, mode 0, maximum ratio 54, as the processor's word.
    static constexpr uint32_t kWord = 54 | 1229u << 8 | 0x7CDu << 21;

    // The words are filled only for a successful get; after a failure the vector is empty.
    struct BlockGet {
        ITEM_STATUS status;
        std::vector<int32_t> words;
    };
    // 88 bytes are 22 words: three sub-records of seven words and the end marker. The real buffer
    // holds 64 words whatever capacity is announced, so a get that overruns the announced size
    // still stays inside the vector.
    BlockGet GetBlock(uint32_t id, uint32_t capacity = 88, bool withBuffer = true) {
        std::vector<int32_t> buffer(64, 0x5A5A5A5A);
        ITEM_STATUS s = GetRecord(0);
        s.dataLength = capacity;
        s.data = withBuffer ? buffer.data() : nullptr;
        EXPECT_TRUE(plimo::CallGet(At(id), &s));
        // Uses the length the item reported, so a wrong dataLength shows up as a wrong number of
        // words.
        buffer.resize(s.status == ITEM_STATUS_OK ? s.dataLength / 4 : 0);
        return {s, buffer};
    }
    // Sends words (pairs and end marker) with the given dataLength (default: their size).
    ITEM_STATUS SetPairs(uint32_t id, std::vector<int32_t> words, int dataLength = -1,
                         bool withBuffer = true) {
        // A dataLength of its own lets a test announce fewer bytes than it holds, for instance to
        // put the end marker out of reach.
        ITEM_STATUS s = GetRecord(0, ITEM_OP_STORE | ITEM_OP_APPLY);
        s.dataLength = dataLength < 0 ? static_cast<uint32_t>(words.size() * 4) : dataLength;
        s.data = withBuffer ? words.data() : nullptr;
        EXPECT_TRUE(plimo::CallSet(At(id), &s));
        return s;
    }
};

TEST_F(InternalVoltageItems, GetHandsTheBlockWithTheIndexesOfTheProcessorsSettings) {
    board::CpuTuningProfile profile;
    profile.vfWords[0] = kWord;
    profile.vfWords[4] = 54 | 1229u << 8 | 1u << 20 | 50u * 1024 / 1000 << 21;  // +50 mV
    Load(profile);
    BlockGet core = GetBlock(kCoreVolt);
    ASSERT_EQ(core.status.status, ITEM_STATUS_OK);
    EXPECT_EQ(core.status.dataLength, 88u);
    EXPECT_EQ(core.words, (std::vector<int32_t>{0, 949, kFlags, 0,   0x00FFFC19, 1, 1999,  //
                                                1, 950, kFlags, 750, 250,        1, 1671,  //
                                                2, 0,   kFlags, 0,   0,          1, 2,    -1}));
    EXPECT_TRUE(Traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage\r\n"));
    EXPECT_TRUE(Traced("CurrentVfItem.VfSettings.VoltageTarget  = 0x4B0\r\n"));
    EXPECT_TRUE(Traced("CurrentVfItem.VfSettings.VoltageOffset  = 0xFFFFFFCE\r\n"));
    EXPECT_TRUE(Traced("CurrentVfItem.VfSettings.VoltageTargetMode  = 0x0\r\n"));
    EXPECT_TRUE(Traced("CurrentVfItem.VfSettings.MaxOcRatio  = 0x36\r\n"));
    EXPECT_TRUE(Traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0012\r\n"));

    BlockGet agent = GetBlock(kSaVolt);
    ASSERT_EQ(agent.status.status, ITEM_STATUS_OK);
    EXPECT_EQ(agent.words, (std::vector<int32_t>{0, 50,  kFlags, 0,   0,   1, 1000,  //
                                                 1, 500, kFlags, 300, 700, 1, 701,   //
                                                 2, 1,   kFlags, 0,   0,   1, 2,    -1}));
    // No target reads as index 0; the L2 and ring rails have their own counts.
    EXPECT_EQ(GetBlock(kCacheVolt).words[7 + 1], 0);
    EXPECT_EQ(GetBlock(kL2Volt).words[7 + 6], 1101);
    EXPECT_EQ(GetBlock(kCacheVolt).words[7 + 6], 1671);
    // Both have signed offsets and a default target of 750 mV above their own base.
    for (const uint32_t id : {kL2Volt, kCacheVolt}) {
        SCOPED_TRACE(testing::Message() << std::hex << id);
        const std::vector<int32_t> words = GetBlock(id).words;
        EXPECT_EQ(words[4], 0x00FFFC19);
        EXPECT_EQ(words[7 + 3], 750);
        EXPECT_EQ(words[7 + 4], id == kL2Volt ? 700 : 250);
    }
}

// Settings a sub-record cannot show are reported as such and nothing is copied.
TEST_F(InternalVoltageItems, SettingsOutsideTheSubRecordsReadAsOutOfRange) {
    struct Case {
        const char* name;
        uint32_t id, word;  // the word of the item's domain (core 0, system agent 4)
    };
    const Case cases[] = {
        {"offset -1000 mV", kCoreVolt, 54 | 0x400u << 21},
        {"target 2000 mV", kCoreVolt, 54 | 2048u << 8},
        {"target 1921 mV, one past the top", kCoreVolt, 54 | 1967u << 8},
        {"system agent offset -50 mV", kSaVolt, 54 | 0x7CDu << 21},
    };
    Load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mailbox().SetVfWord(c.id == kSaVolt ? 4 : 0, c.word);
        const BlockGet got = GetBlock(c.id, 256);
        EXPECT_EQ(got.status.status, ITEM_STATUS_OUT_OF_RANGE);
        EXPECT_EQ(got.status.dataLength, 256u);  // nothing copied
    }
    Mailbox().SetVfWord(0, 54 | 0x401u << 21);  // -999 mV: index 0
    EXPECT_EQ(GetBlock(kCoreVolt).words.at(1), 0);
}

TEST_F(InternalVoltageItems, GetWithoutRoomForTheBlock) {
    Load();
    // A larger buffer receives the 88 bytes and no more.
    std::vector<int32_t> roomy(32, 0x5A5A5A5A);
    ITEM_STATUS big = GetRecord(0);
    big.dataLength = 128;
    big.data = roomy.data();
    ASSERT_TRUE(plimo::CallGet(At(kCoreVolt), &big));
    EXPECT_EQ(big.status, ITEM_STATUS_OK);
    EXPECT_EQ(big.dataLength, 88u);
    EXPECT_EQ(roomy[21], -1);
    EXPECT_EQ(roomy[22], 0x5A5A5A5A);

    const size_t sent = Mailbox().Requests().size();
    const BlockGet small = GetBlock(kCoreVolt, 87);
    EXPECT_EQ(small.status.status, ITEM_STATUS_DATA_TOO_SMALL);
    EXPECT_EQ(small.status.dataLength, 87u);
    EXPECT_EQ(GetBlock(kCoreVolt, 88, false).status.status, ITEM_STATUS_FAILED);
    EXPECT_EQ(RequestsOf(0x10, sent), 1u);  // the null buffer cost no transaction

    Mailbox().Faults().completionCodes[0x10] = 0x6;
    EXPECT_EQ(GetBlock(kCoreVolt).status.status, ITEM_STATUS_FAILED);
    EXPECT_TRUE(
        Traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x6 \r\n"));
}

TEST_F(InternalVoltageItems, SetSendsThePairsOverTheSettingsReadBack) {
    board::CpuTuningProfile profile;
    profile.vfWords[0] = kWord;
    profile.fivrWord = 0xC;
    Load(profile);
    // {1, 0} clears the target; the offset and ratio stay as read.
    ASSERT_EQ(SetPairs(kCoreVolt, {1, 0, -1}).status, ITEM_STATUS_OK);
    EXPECT_EQ(Mailbox().VfWord(0), 54 | 0x7CDu << 21);
    EXPECT_EQ(Mailbox().FivrWord(), 0x4u);  // bit 3 cleared, bit 2 kept
    EXPECT_TRUE(Traced("*ptr  : 0x1, *(ptr + 1)  : 0x0\r\n"));
    EXPECT_TRUE(Traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x030D0012\r\n"));
    // {0, 999} is a 0 mV offset; a target index 950 is 1200 mV; mode 1.
    ASSERT_EQ(SetPairs(kCoreVolt, {0, 999, 1, 950, 2, 1, 7, 12345, -1}).status, ITEM_STATUS_OK);
    EXPECT_EQ(Mailbox().VfWord(0), 54 | 1229u << 8 | 1u << 20);
    EXPECT_EQ(Mailbox().Requests().back() >> 48 & 0xFF, 0u);  // param2
    // -1 as a value inside a pair does not end the list.
    ASSERT_EQ(SetPairs(kCoreVolt, {1, 0, -1}).status, ITEM_STATUS_OK);
    ASSERT_EQ(SetPairs(kCoreVolt, {7, -1, 1, 950, -1}).status, ITEM_STATUS_OK);
    EXPECT_EQ(Mailbox().VfWord(0) >> 8 & 0xFFF, 1229u);
    ASSERT_EQ(SetPairs(kCoreVolt, {0, 999, 1, 950, 2, 1, -1}).status, ITEM_STATUS_OK);
    EXPECT_TRUE(Traced("VfItem.VfSettings.VoltageTargetMode  = 0x1\r\n"));
    EXPECT_TRUE(Traced("VfItem.VfSettings.VoltageOffset  = 0x0\r\n"));
    EXPECT_TRUE(Traced("VfItem.VfSettings.VoltageTarget  = 0x4B0\r\n"));

    // The system agent takes the offset index as millivolts and counts targets from 700 mV.
    ASSERT_EQ(SetPairs(kSaVolt, {0, 100, 1, 300, 2, 1, -1}).status, ITEM_STATUS_OK);
    // 1000 mV is 1024 units of 1/1024 V, 100 mV is 102.
    EXPECT_EQ(Mailbox().VfWord(4) >> 8 & 0xFFF, 0x400u);
    EXPECT_EQ(Mailbox().VfWord(4) >> 20 & 1, 1u);
    EXPECT_EQ(Mailbox().VfWord(4) >> 21, 0x66u);
    EXPECT_TRUE(Traced("*ptr  : 0x0, *(ptr + 1) : 0x64\r\n"));
    EXPECT_EQ(GetBlock(kSaVolt).words[1], 100);
}

// With 5 bins and mode 0 the target field stays 0 while the item still reports OK, so a host can't
// tell from the status that its target was dropped. The same target with mode 1 arrives as 1229.
TEST_F(InternalVoltageItems, LimitedBinsDropATargetOutsideOverrideMode) {
    board::CpuTuningProfile profile;
    profile.overclockingBins = 5;
    Load(profile);
    ASSERT_EQ(SetPairs(kCacheVolt, {1, 950, 2, 0, -1}).status, ITEM_STATUS_OK);
    EXPECT_EQ(Mailbox().VfWord(2) >> 8 & 0xFFF, 0u);
    ASSERT_EQ(SetPairs(kCacheVolt, {1, 950, 2, 1, -1}).status, ITEM_STATUS_OK);
    EXPECT_EQ(Mailbox().VfWord(2) >> 8 & 0xFFF, 1229u);
}

TEST_F(InternalVoltageItems, PairListsThatCannotBeCarriedAreRefusedWithoutMailboxTraffic) {
    Load();
    struct Case {
        const char* name;
        std::vector<int32_t> words;
        int dataLength;  // -1: the words' size
        bool withBuffer;
        int32_t status;
    };
    const Case cases[] = {
        {"null buffer", {-1}, 4, false, ITEM_STATUS_FAILED},
        {"empty buffer", {-1}, 0, true, ITEM_STATUS_FAILED},
        {"end marker past dataLength", {0, 999, -1}, 8, true, ITEM_STATUS_FAILED},
        {"key without its value", {0}, -1, true, ITEM_STATUS_FAILED},
        {"key whose value lies past dataLength", {0, 5000, -1}, 4, true, ITEM_STATUS_FAILED},
        {"offset index past +999 mV", {0, 1999, -1}, -1, true, ITEM_STATUS_OUT_OF_RANGE},
        {"negative offset index", {0, -1, -1}, -1, true, ITEM_STATUS_OUT_OF_RANGE},
        {"target past 1920 mV", {1, 3750, -1}, -1, true, ITEM_STATUS_OUT_OF_RANGE},
        {"mode 2", {2, 2, -1}, -1, true, ITEM_STATUS_OUT_OF_RANGE},
        {"second pair bad", {1, 10, 0, 5000, -1}, -1, true, ITEM_STATUS_OUT_OF_RANGE},
    };
    const uint32_t word = Mailbox().VfWord(0), fivr = Mailbox().FivrWord();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t sent = Mailbox().Requests().size();
        EXPECT_EQ(SetPairs(kCoreVolt, c.words, c.dataLength, c.withBuffer).status, c.status);
        EXPECT_EQ(Mailbox().Requests().size(), sent);
    }
    // The system agent's offsets end at 999 mV.
    EXPECT_EQ(SetPairs(kSaVolt, {0, 1000, -1}).status, ITEM_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(Mailbox().VfWord(0), word);
    EXPECT_EQ(Mailbox().FivrWord(), fivr);
}

TEST_F(InternalVoltageItems, MailboxFailuresOfASet) {
    Load();
    // A voltage that never reached the processor is not reported as set.
    Mailbox().Faults().busyBeforeCommand = true;
    EXPECT_EQ(SetPairs(kCoreVolt, {0, 949, -1}).status, ITEM_STATUS_FAILED);
    // Faults stay in force until cleared; each part of the test starts from none, so a failure has
    // one cause.
    Mailbox().Faults() = {};

    // Here the settings are read normally and command 0x11, which writes them, is the one that
    // fails.
    Mailbox().Faults().completionCodes[0x11] = 0x2B;
    EXPECT_EQ(SetPairs(kCoreVolt, {0, 949, -1}).status, ITEM_STATUS_FAILED);
    EXPECT_TRUE(
        Traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x2B \r\n"));

    // A FIVR configuration that cannot be read is not written back; the voltage still is.
    Mailbox().Faults() = {};
    Mailbox().Faults().completionCodes[0x14] = 0x8;
    const size_t sent = Mailbox().Requests().size();
    EXPECT_EQ(SetPairs(kCoreVolt, {0, 949, -1}).status, ITEM_STATUS_OK);
    // The write command 0x15 needs the value read with 0x14, since only one bit of it is changed.
    // Without that value it must not be sent at all.
    EXPECT_EQ(RequestsOf(0x15, sent), 0u);
    EXPECT_EQ(RequestsOf(0x11, sent), 1u);
    EXPECT_TRUE(Traced("GetFivrConfig error!!! error code:0x8 \r\n"));
}

// The L2 item must not be found when the profile has no efficient cores, and kESelect then offers
// zero choices. The cache item does not depend on them and stays.
TEST_F(InternalVoltageItems, NoL2RailWithoutEfficientCores) {
    SetApData(1, 0);
    board::CpuTuningProfile profile;
    profile.efficientCores = 0;
    Load(profile);
    EXPECT_FALSE(Find(kL2Volt));
    EXPECT_TRUE(Traced("register internal item 030D0026\r\n"));
    EXPECT_EQ(InfoById(kESelect).count, 0u);
    EXPECT_TRUE(Find(kCacheVolt));
}

}  // namespace
