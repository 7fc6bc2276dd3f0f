// The four internal voltage items: their block of sub-records, the pairs a host sends, and
// what reaches the overclocking mailbox.
#include <gtest/gtest.h>

#include <vector>

#include "cpu_tuning_fixture.h"

namespace {

using namespace cpu_ids;

constexpr int32_t kFlags = 0x08000000;

class InternalVoltageItems : public CpuTuningTest {
  protected:
    // 1200 mV target, -50 mV offset, mode 0, maximum ratio 54, as the processor's word.
    static constexpr uint32_t kWord = 54 | 1229u << 8 | 0x7CDu << 21;

    struct BlockGet {
        ITEM_STATUS status;
        std::vector<int32_t> words;
    };
    BlockGet getBlock(uint32_t id, uint32_t capacity = 88, bool withBuffer = true) {
        std::vector<int32_t> buffer(64, 0x5A5A5A5A);
        ITEM_STATUS s = record(0);
        s.dataLength = capacity;
        s.data = withBuffer ? buffer.data() : nullptr;
        EXPECT_TRUE(plimo::callGet(at(id), &s));
        buffer.resize(s.status == ITEM_STATUS_OK ? s.dataLength / 4 : 0);
        return {s, buffer};
    }
    // Sends words (pairs and end marker) with the given dataLength (default: their size).
    ITEM_STATUS setPairs(uint32_t id, std::vector<int32_t> words, int dataLength = -1,
                         bool withBuffer = true) {
        ITEM_STATUS s = record(0, ITEM_OP_STORE | ITEM_OP_APPLY);
        s.dataLength = dataLength < 0 ? static_cast<uint32_t>(words.size() * 4) : dataLength;
        s.data = withBuffer ? words.data() : nullptr;
        EXPECT_TRUE(plimo::callSet(at(id), &s));
        return s;
    }
};

TEST_F(InternalVoltageItems, GetHandsTheBlockWithTheIndexesOfTheProcessorsSettings) {
    board::CpuTuningProfile profile;
    profile.vfWords[0] = kWord;
    profile.vfWords[4] = 54 | 1229u << 8 | 1u << 20 | 50u * 1024 / 1000 << 21;  // +50 mV
    load(profile);
    BlockGet core = getBlock(kCoreVolt);
    ASSERT_EQ(core.status.status, ITEM_STATUS_OK);
    EXPECT_EQ(core.status.dataLength, 88u);
    EXPECT_EQ(core.words, (std::vector<int32_t>{0, 949, kFlags, 0,   0x00FFFC19, 1, 1999,  //
                                                1, 950, kFlags, 750, 250,        1, 1671,  //
                                                2, 0,   kFlags, 0,   0,          1, 2,    -1}));
    EXPECT_TRUE(traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage\r\n"));
    EXPECT_TRUE(traced("CurrentVfItem.VfSettings.VoltageTarget  = 0x4B0\r\n"));
    EXPECT_TRUE(traced("CurrentVfItem.VfSettings.VoltageOffset  = 0xFFFFFFCE\r\n"));
    EXPECT_TRUE(traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0012\r\n"));

    BlockGet agent = getBlock(kSaVolt);
    ASSERT_EQ(agent.status.status, ITEM_STATUS_OK);
    EXPECT_EQ(agent.words, (std::vector<int32_t>{0, 50,  kFlags, 0,   0,   1, 1000,  //
                                                 1, 500, kFlags, 300, 700, 1, 701,   //
                                                 2, 1,   kFlags, 0,   0,   1, 2,    -1}));
    // No target reads as index 0; the L2 and ring rails have their own counts.
    EXPECT_EQ(getBlock(kCacheVolt).words[7 + 1], 0);
    EXPECT_EQ(getBlock(kL2Volt).words[7 + 6], 1101);
    EXPECT_EQ(getBlock(kCacheVolt).words[7 + 6], 1671);
}

TEST_F(InternalVoltageItems, GetWithoutRoomForTheBlock) {
    load();
    const size_t sent = mailbox().Requests().size();
    const BlockGet small = getBlock(kCoreVolt, 87);
    EXPECT_EQ(small.status.status, ITEM_STATUS_DATA_TOO_SMALL);
    EXPECT_EQ(small.status.dataLength, 87u);
    EXPECT_EQ(getBlock(kCoreVolt, 88, false).status.status, ITEM_STATUS_FAILED);
    EXPECT_EQ(requestsOf(0x10, sent), 1u);  // the null buffer cost no transaction

    mailbox().Faults().completionCodes[0x10] = 0x6;
    EXPECT_EQ(getBlock(kCoreVolt).status.status, ITEM_STATUS_FAILED);
    EXPECT_TRUE(
        traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x6 \r\n"));
}

TEST_F(InternalVoltageItems, SetSendsThePairsOverTheSettingsReadBack) {
    board::CpuTuningProfile profile;
    profile.vfWords[0] = kWord;
    profile.fivrWord = 0xC;
    load(profile);
    // {1, 0} clears the target; the offset and ratio stay as read.
    ASSERT_EQ(setPairs(kCoreVolt, {1, 0, -1}).status, ITEM_STATUS_OK);
    EXPECT_EQ(mailbox().VfWord(0), 54 | 0x7CDu << 21);
    EXPECT_EQ(mailbox().FivrWord(), 0x4u);  // bit 3 cleared, bit 2 kept
    EXPECT_TRUE(traced("*ptr  : 0x1, *(ptr + 1)  : 0x0\r\n"));
    EXPECT_TRUE(traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x030D0012\r\n"));
    // {0, 999} is a 0 mV offset; a target index 950 is 1200 mV; mode 1.
    ASSERT_EQ(setPairs(kCoreVolt, {0, 999, 1, 950, 2, 1, 7, 12345, -1}).status, ITEM_STATUS_OK);
    EXPECT_EQ(mailbox().VfWord(0), 54 | 1229u << 8 | 1u << 20);
    EXPECT_TRUE(traced("VfItem.VfSettings.VoltageTarget  = 0x4B0\r\n"));

    // The system agent takes the offset index as millivolts and counts targets from 700 mV.
    ASSERT_EQ(setPairs(kSaVolt, {0, 100, 1, 300, 2, 1, -1}).status, ITEM_STATUS_OK);
    uint16_t target = 0;
    int16_t offset = 0;
    OcConvertTarget(static_cast<uint16_t>(mailbox().VfWord(4) >> 8 & 0xFFF), &target, 1);
    OcConvertOffset(static_cast<int16_t>(mailbox().VfWord(4) >> 21), &offset, 1);
    EXPECT_EQ(target, 1000);
    EXPECT_EQ(offset, 100);
    EXPECT_TRUE(traced("*ptr  : 0x0, *(ptr + 1) : 0x64\r\n"));
    EXPECT_EQ(getBlock(kSaVolt).words[1], 100);
}

TEST_F(InternalVoltageItems, LimitedBinsDropATargetOutsideOverrideMode) {
    board::CpuTuningProfile profile;
    profile.overclockingBins = 5;
    load(profile);
    ASSERT_EQ(setPairs(kCacheVolt, {1, 950, 2, 0, -1}).status, ITEM_STATUS_OK);
    EXPECT_EQ(mailbox().VfWord(2) >> 8 & 0xFFF, 0u);
    ASSERT_EQ(setPairs(kCacheVolt, {1, 950, 2, 1, -1}).status, ITEM_STATUS_OK);
    EXPECT_EQ(mailbox().VfWord(2) >> 8 & 0xFFF, 1229u);
}

TEST_F(InternalVoltageItems, PairListsThatCannotBeCarriedAreRefusedWithoutMailboxTraffic) {
    load();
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
        {"offset index past +999 mV", {0, 1999, -1}, -1, true, ITEM_STATUS_OUT_OF_RANGE},
        {"negative offset index", {0, -1, -1}, -1, true, ITEM_STATUS_OUT_OF_RANGE},
        {"target past 1920 mV", {1, 3750, -1}, -1, true, ITEM_STATUS_OUT_OF_RANGE},
        {"mode 2", {2, 2, -1}, -1, true, ITEM_STATUS_OUT_OF_RANGE},
        {"second pair bad", {1, 10, 0, 5000, -1}, -1, true, ITEM_STATUS_OUT_OF_RANGE},
    };
    const uint32_t word = mailbox().VfWord(0), fivr = mailbox().FivrWord();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t sent = mailbox().Requests().size();
        EXPECT_EQ(setPairs(kCoreVolt, c.words, c.dataLength, c.withBuffer).status, c.status);
        EXPECT_EQ(mailbox().Requests().size(), sent);
    }
    // The system agent's offsets end at 999 mV.
    EXPECT_EQ(setPairs(kSaVolt, {0, 1000, -1}).status, ITEM_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(mailbox().VfWord(0), word);
    EXPECT_EQ(mailbox().FivrWord(), fivr);
}

TEST_F(InternalVoltageItems, MailboxFailuresOfASet) {
    load();
    // A voltage that never reached the processor is not reported as set.
    mailbox().Faults().busyBeforeCommand = true;
    EXPECT_EQ(setPairs(kCoreVolt, {0, 949, -1}).status, ITEM_STATUS_FAILED);
    mailbox().Faults() = {};

    mailbox().Faults().completionCodes[0x11] = 0x2B;
    EXPECT_EQ(setPairs(kCoreVolt, {0, 949, -1}).status, ITEM_STATUS_FAILED);
    EXPECT_TRUE(
        traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x2B \r\n"));

    // A FIVR configuration that cannot be read is not written back; the voltage still is.
    mailbox().Faults() = {};
    mailbox().Faults().completionCodes[0x14] = 0x8;
    const size_t sent = mailbox().Requests().size();
    EXPECT_EQ(setPairs(kCoreVolt, {0, 949, -1}).status, ITEM_STATUS_OK);
    EXPECT_EQ(requestsOf(0x15, sent), 0u);
    EXPECT_EQ(requestsOf(0x11, sent), 1u);
    EXPECT_TRUE(traced("GetFivrConfig error!!! error code:0x8 \r\n"));
}

TEST_F(InternalVoltageItems, NoL2RailWithoutEfficientCores) {
    setApData(1, 0);
    board::CpuTuningProfile profile;
    profile.efficientCores = 0;
    load(profile);
    EXPECT_FALSE(find(kL2Volt));
    EXPECT_TRUE(traced("register internal item 030D0026\r\n"));
    EXPECT_EQ(InfoById(kESelect).count, 0u);
    EXPECT_TRUE(find(kCacheVolt));
}

}  // namespace
