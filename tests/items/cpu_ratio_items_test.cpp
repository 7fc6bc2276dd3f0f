// Chain 2's ratio items as the host sees them: what their constructors make of the processor,
// get and set of each class, their traces, and the refusals of values they cannot carry.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "cpu_tuning_fixture.h"
#include "items/families/gpio_voltage_item.h"
#include "items/families/internal_voltage_item.h"
#include "items/families/misc_voltage_item.h"
#include "items/families/ratio_items.h"
#include "items/families/vrm_voltage_item.h"
#include "items/framework/bound_variable_items.h"
#include "items/framework/item_arena.h"
#include "items/framework/item_registration.h"
#include "items/framework/ocmr_item.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

using namespace cpu_ids;
using CpuRatioItems = CpuTuningTest;

constexpr uint32_t kNotAdjustable = 0x40000000;

TEST_F(CpuRatioItems, BuiltInBoardRegistersTheChainInOrderWithItsProbedDescriptions) {
    // The arena may already be in use when the test starts, so only the growth during Load() is
    // compared.
    const uint32_t before = ItemArenaBytesUsed();
    Load();
    const uint32_t used = ItemArenaBytesUsed() - before;
    std::printf("arena bytes used by chain 2 (with the board rails): %u\n", used);
    // The sum must match to the byte, so it covers the creation-only items as well as the
    // registered ones. Adding an item to the chain, or changing its class, means changing this
    // count.
    EXPECT_EQ(used, sizeof(C_CONST_ITEM) + 31 * sizeof(C_OCMR_SETTINGS_ITEM) +
                        sizeof(C_OCMR_ITEM_BCLK) + sizeof(GT_RATIO_ITEM) +
                        2 * sizeof(C_CORE_SELECT_ITEM) + 3 * sizeof(C_TURBO_RATIO_ITEM) +
                        sizeof(C_RING_RATIO_ITEM) + sizeof(C_AVX_OFFSET_ITEM) +
                        4 * sizeof(C_GROUP3_CPU_INTERNAL_VOLTAGE) + 2 * sizeof(C_VRM_VOLTAGE) +
                        3 * sizeof(C_MISC_VOLTAGE) + 4 * sizeof(C_GPIO_VOLTAGE));
    EXPECT_EQ(
        RegisteredIds(),
        (std::vector<uint32_t>{0x030600A0, kBclk, kGraphics, kPSelect, kESelect, kDefaultP, kPRatio,
                               kERatio, kRing, kAvx, kCoreVolt, kSaVolt, kL2Volt, kCacheVolt,
                               // the board rails
                               0x03020027, 0x0302001B, 0x03020034, 0x03020035, 0x03020036,
                               0x03020037, 0x03020038, 0x03020039, 0x03020061}));
    // The creation-only items exist, in their slots, without a trace of their own.
    EXPECT_NE(ItemSlot<0x0300FF13>::object, nullptr);
    EXPECT_NE(ItemSlot<0x0300FF23>::object, nullptr);
    EXPECT_NE(ItemSlot<0x03FF0019>::object, nullptr);
    EXPECT_NE(ItemSlot<0x03FF0090>::object, nullptr);
    // The creation-only items are checked through their slots because neither the registered ids
    // nor the trace mention them.
    EXPECT_FALSE(Traced("to initialize item 0300FF13\r\n"));

    struct Row {
        uint32_t id;
        const char* name;
        uint32_t flags;
        int32_t defaultValue;
        uint32_t minimum, step, count;
        uint32_t value;
    };
    // Ratio items count from their minimum: the performance cores offer 36 to 85, which is 50
    // values, and the ratio 0x36 or 54 reads as 18. The cache ratio 47 reads as 39 above a minimum
    // of 8. Graphics counts from 1, so the ratio 0x1A reads as 25.
    const Row rows[] = {
        {kBclk, "BCLK Frequency", kNotAdjustable, 6000, 0xFF009C40, 10, 49801, 0x5A5A5A5A},
        {kGraphics, "CPU Graphics Frequency", 0x48000000, 0x1A - 1, 0x02000001, 1, 60, 0x1A - 1},
        {kPSelect, "Physical performance core select", kNotAdjustable, 0, 0, 0, 8, 0},
        {kESelect, "Physical efficient core select", kNotAdjustable, 0, 0, 0, 8, 0},
        {kDefaultP, "Default Performance Core Ratio", 0x20000000, 0, 8, 1, 76, 54 - 8},
        {kPRatio, "Performance Core Ratio", kNotAdjustable, 0, 36, 1, 85 - 36 + 1, 0x36 - 36},
        {kERatio, "Efficient Core Ratio", kNotAdjustable, 0, 8, 1, 85 - 8 + 1, 0x2A - 8},
        {kRing, "CPU Cache Ratio", 0, 0, 8, 1, 80 - 8 + 1, 47 - 8},
        {kAvx, "AVX Offset", 0x08000000, 3, 0, 1, 31, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ITEM_INFO info = InfoById(r.id);
        EXPECT_STREQ(info.name, r.name);
        EXPECT_EQ(info.flags, r.flags);
        EXPECT_EQ(info.defaultValue, r.defaultValue);
        EXPECT_EQ(info.minimum, r.minimum);
        EXPECT_EQ(info.step, r.step);
        EXPECT_EQ(info.count, r.count);
        // The record goes in with a filler value. The BCLK row expects the filler back, which
        // shows that its get answers OK without writing a value, while the other rows show theirs
        // being overwritten.
        ITEM_STATUS s = GetRecord(0x5A5A5A5A);
        ASSERT_TRUE(plimo::CallGet(At(r.id), &s));
        EXPECT_EQ(s.status, ITEM_STATUS_OK);
        EXPECT_EQ(s.value, r.value);
    }
    EXPECT_TRUE(Traced("C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK"));
    EXPECT_TRUE(Traced("GT_RATIO_ITEM::Constructor End...\r\n"));
    EXPECT_TRUE(Traced("C_RING_RATIO_ITEM::Constructor End...\r\n"));
    EXPECT_EQ(cpu_tuning::State().performanceCoreCount, 8);
}

TEST_F(CpuRatioItems, ConstructorsFollowTheProcessorTheyFind) {
    struct Case {
        const char* name;
        void (*vary)(board::CpuTuningProfile&);
        void (*faults)(board::OcMailbox&);
        uint32_t pMinimum, pCount, eCount, ringCount;  // 0 ringCount: not registered
        bool graphics;
        int32_t avxDefault;
    };
    const Case cases[] = {
        {"flex ratio counts from 40", [](board::CpuTuningProfile& p) { p.flexRatio = 40; }, nullptr,
         40, 85 - 40 + 1, 85 - 40 + 1, 73, true, 3},
        {"locked ratio limits ignore the flex ratio",
         [](board::CpuTuningProfile& p) {
             p.flexRatio = 40;
             p.ratioLimitsProgrammable = false;
         },
         nullptr, 36, 50, 78, 73, true, 3},
        {"turbo disabled ignores the flex ratio",
         [](board::CpuTuningProfile& p) {
             p.flexRatio = 40;
             p.turboDisabled = true;
         },
         nullptr, 36, 50, 78, 73, true, 3},
        {"limited bins count up to the turbo and ring limits",
         [](board::CpuTuningProfile& p) { p.overclockingBins = 3; }, nullptr, 36, 0x36 - 36 + 1,
         0x2A - 8 + 1, 47 - 8 + 1, true, 3},
        {"a turbo limit below the minimum leaves no value",
         [](board::CpuTuningProfile& p) {
             p.overclockingBins = 3;
             p.performanceTurboRatios = 30;
             p.ringMaxRatio = 6;
         },
         nullptr, 36, 0, 0x2A - 8 + 1, 0 + 1000, true, 3},
        {"a core 0 limit at the minimum leaves one value",
         [](board::CpuTuningProfile& p) {
             p.overclockingBins = 3;
             p.performanceTurboRatios = 0x3333343435353524;
         },
         nullptr, 36, 1, 0x2A - 8 + 1, 47 - 8 + 1, true, 3},
        {"a ring limit at the minimum leaves one value",
         [](board::CpuTuningProfile& p) {
             p.overclockingBins = 3;
             p.ringMaxRatio = 8;
         },
         nullptr, 36, 0x36 - 36 + 1, 0x2A - 8 + 1, 1, true, 3},
        {"graphics absent", [](board::CpuTuningProfile& p) { p.graphicsPresent = false; }, nullptr,
         36, 50, 78, 73, false, 3},
        {"ring not adjustable",
         [](board::CpuTuningProfile& p) { p.capabilities[2].ratioOcAllowed = false; }, nullptr, 36,
         50, 78, 0, true, 3},
        {"mailbox busy at load", nullptr,
         [](board::OcMailbox& m) { m.Faults().busyBeforeCommand = true; }, 36, 84, 84, 0, true, 0},
        {"mailbox refuses the capability read", nullptr,
         [](board::OcMailbox& m) { m.Faults().completionCodes[0x01] = 0x5; }, 36, 84, 84, 0, true,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plimo::ClearRegistrations();
        board::CpuTuningProfile profile;
        if (c.vary) c.vary(profile);
        board::ApplyCpuTuningProfile(GetBoard(), profile);
        Mailbox().Faults() = {};
        if (c.faults) c.faults(Mailbox());
        RunItemChain(kItemChain02);
        EXPECT_EQ(InfoById(kPRatio).flags, kNotAdjustable);
        EXPECT_EQ(InfoById(kPRatio).minimum, c.pMinimum);
        EXPECT_EQ(InfoById(kPRatio).count, c.pCount);
        EXPECT_EQ(InfoById(kERatio).count, c.eCount);
        if (c.ringCount == 0) {
            EXPECT_FALSE(Find(kRing));
        } else {
            // 1000 stands for a ring limit below the minimum: registered, nothing to choose.
            EXPECT_EQ(InfoById(kRing).count, c.ringCount == 1000 ? 0 : c.ringCount);
        }
        EXPECT_EQ(Find(kGraphics).has_value(), c.graphics);
        EXPECT_EQ(InfoById(kAvx).defaultValue, c.avxDefault);
    }
    Mailbox().Faults() = {};
}

TEST_F(CpuRatioItems, WithoutTurboEveryTurboRatioReadsZeroAndTurboAbsentMarksThem) {
    board::CpuTuningProfile profile;
    profile.turboDisabled = true;
    profile.turboAvailable = false;
    Load(profile);
    // The profile still has nonzero turbo ratios, so a 0 here comes from the turbo state and not
    // from the ratio registers. The status stays OK: no turbo is an answer, not a failure.
    for (uint32_t id : {kPRatio, kERatio, kDefaultP}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(GetItem(id).value, 0u);
        EXPECT_EQ(GetItem(id).status, ITEM_STATUS_OK);
    }
    EXPECT_TRUE(Traced("C_TURBO_RATIO_ITEM::GetItem  = 0x3060013, ItemStatus.value = 0x0\r\n"));
    EXPECT_TRUE(Traced("C_TURBO_RATIO_ITEM::GetItem  = 0x0\r\n"));
}

TEST_F(CpuRatioItems, PerCoreRatiosReadPerSelectedCore) {
    board::CpuTuningProfile profile;
    // Each core has one byte, with core 0 in the lowest: 0x2A, 0x0A and 0x05 are the ratios 42, 10
    // and 5. Above the minimum of 8 they read as 34 and 2, and the last one as 0 instead of
    // wrapping below zero.
    profile.efficientTurboRatios = 0x2828282828050A2A;  // core 1 at 10, core 2 at 5
    Load(profile);
    const std::pair<uint32_t, uint32_t> cores[] = {{0, 0x2A - 8}, {1, 10 - 8}, {2, 0}};
    for (const auto& [core, value] : cores) {
        SCOPED_TRACE(core);
        // The selector takes its value with neither operation bit set. It only chooses the core
        // that the next get of the ratio item refers to.
        EXPECT_EQ(SetItem(kESelect, core, 0).status, ITEM_STATUS_OK);
        EXPECT_EQ(GetItem(kESelect).value, core);
        EXPECT_EQ(GetItem(kERatio).value, value);  // at or below the minimum: 0
    }
    // The firmware's default ratio of performance core 5 is the seventh stored byte.
    SetApData(7, 60);
    EXPECT_EQ(SetItem(kPSelect, 5, 0).status, ITEM_STATUS_OK);
    // The second load registers the same ids again, so the first set is removed to keep the
    // lookups by id on the new items.
    plimo::ClearRegistrations();
    Load(profile);  // the stored bytes are read once per load
    EXPECT_EQ(SetItem(kPSelect, 5, 0).status, ITEM_STATUS_OK);
    EXPECT_EQ(GetItem(kDefaultP).value, 60u - 8);
    // The item answers OK to a set although it changes nothing, so the status alone does not tell
    // the host that the value was ignored.
    EXPECT_EQ(SetItem(kDefaultP, 3, ITEM_OP_APPLY).status, ITEM_STATUS_OK);  // read only
}

// Each core has its own stored bytes: its firmware default ratio, read at load, and its saved
// ratio, written by a firmware-side commit; the core counts have theirs too.
TEST_F(CpuRatioItems, EveryCoreHasItsOwnStoredBytes) {
    const uint32_t defaultOffsets[] = {2, 3, 4, 5, 6, 7, 8, 9};
    for (uint32_t k = 0; k < 8; ++k) SetApData(defaultOffsets[k], static_cast<uint8_t>(40 + k));
    SetApData(0, 6);  // performance cores
    SetApData(1, 4);  // efficient cores
    Load();
    EXPECT_EQ(InfoById(kPSelect).count, 6u);
    EXPECT_EQ(InfoById(kESelect).count, 4u);
    const uint32_t pMinimum = InfoById(kPRatio).minimum, eMinimum = InfoById(kERatio).minimum;
    for (uint32_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(SetItem(kPSelect, k, 0).status, ITEM_STATUS_OK);
        EXPECT_EQ(GetItem(kDefaultP).value, 40 + k - 8);
        EXPECT_EQ(SetCore(kPSelect, k, kPRatio, k + 1, ITEM_OP_STORE).status, ITEM_STATUS_OK);
        EXPECT_EQ(SetCore(kESelect, k, kERatio, k + 2, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    }
    EXPECT_EQ(SetCore(kPSelect, 0xFF, kPRatio, 0, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    EXPECT_EQ(SetCore(kESelect, 0xFF, kERatio, 0, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    const std::vector<uint8_t> saved = OcmrSettings();
    for (uint32_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(saved[0x35 + k], k + 1 + pMinimum);
        EXPECT_EQ(saved[0x47 + k], k + 2 + eMinimum);
    }
    EXPECT_EQ(saved[0x34], 2);  // per-core mode, for each kind
    EXPECT_EQ(saved[0x46], 2);
}

// Setting ratios takes two steps: a selector from 0 to 7 with a value records it for that core,
// and the selector 0xFF then writes what was recorded. The ratio value passed with 0xFF is not
// used.
TEST_F(CpuRatioItems, ProcessorSideRecordingAndCommit) {
    Load();
    const uint64_t limits = Cpu().Msr(0x650);
    // Value 5 for efficient core 2 (minimum 8) is recorded as 13 and committed with 0xFF.
    EXPECT_EQ(SetCore(kESelect, 2, kERatio, 5, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
    EXPECT_EQ(cpu_tuning::State().efficient.pending[2], 13);
    EXPECT_EQ(Cpu().Msr(0x650), limits);  // recorded only
    EXPECT_TRUE(
        Traced("C_TURBO_RATIO_ITEM::SetItem 0x3060015, pStatus->value = 0x5, pStatus->operation = "
               "0x2\r\n"));
    EXPECT_TRUE(
        Traced("C_TURBO_RATIO_ITEM::SetItem ItemStatus.value = 0x2, SwPatchFlag = 0x0\r\n"));
    EXPECT_EQ(SetCore(kESelect, 0xFF, kERatio, 0, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
    // Only the byte of core 2, bits 16 to 23, may change. The cores without a recorded ratio keep
    // the limits they had.
    EXPECT_EQ(Cpu().Msr(0x650), (limits & ~0xFF0000ull) | 13ull << 16);

    // Performance cores: the commit also raises the cores' maximum overclocking ratio.
    EXPECT_EQ(SetCore(kPSelect, 1, kPRatio, 20, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
    EXPECT_EQ(SetCore(kPSelect, 3, kPRatio, 25, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
    EXPECT_EQ(SetCore(kPSelect, 0xFF, kPRatio, 0, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
    // The recorded ratios are the values plus the minimum of 36: 20 gives 56 for core 1 in bits 8
    // to 15, and 25 gives 61 for core 3 in bits 24 to 31.
    EXPECT_EQ(Cpu().Msr(0x1AD) >> 8 & 0xFF, 56u);
    EXPECT_EQ(Cpu().Msr(0x1AD) >> 24 & 0xFF, 61u);
    // One maximum serves all performance cores, so the commit sends the larger of the two, 61 or
    // 0x3D. Sending the last or the first one recorded could put it below another core's ratio.
    EXPECT_EQ(Mailbox().VfWord(0) & 0xFF, 61u);
    EXPECT_TRUE(Traced("VfItem.VfSettings.MaxOcRatio  = 0x3D\r\n"));
}

TEST_F(CpuRatioItems, FirmwareSideRecordingAndSave) {
    Load();
    EXPECT_EQ(SetCore(kPSelect, 1, kPRatio, 5, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    EXPECT_EQ(OcmrSettings()[0x36], 0);  // recorded only
    const uint64_t limits = Cpu().Msr(0x1AD);
    EXPECT_EQ(SetCore(kPSelect, 0xFF, kPRatio, 0, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    const std::vector<uint8_t> saved = OcmrSettings();
    // Each core has its own byte from 0x35 on, so core 1 is at 0x36. Core 0 keeps 0 there because
    // only recorded cores are written.
    EXPECT_EQ(saved[0x36], 41);  // core 1: 5 + minimum 36
    EXPECT_EQ(saved[0x35], 0);   // core 0 had nothing recorded
    EXPECT_EQ(saved[0x34], 2);   // per-core mode
    EXPECT_EQ(Cpu().Msr(0x1AD), limits);

    // After a firmware-side write, a processor-side commit saves again instead of applying.
    SetVariableByte(u"VARSTORE_OCMR_SETTINGS_NAME", 0x36, 0, board::kOcmrGuidText);
    EXPECT_EQ(SetCore(kPSelect, 0xFF, kPRatio, 0, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
    EXPECT_EQ(OcmrSettings()[0x36], 41);
    EXPECT_EQ(Cpu().Msr(0x1AD), limits);
    EXPECT_EQ(SetItem(kPRatio, 0, 0).status, ITEM_STATUS_OK);  // neither bit: nothing
}

// The edges of recording and committing: no core selected, neither operation bit, a saved
// list the firmware refuses, commits on either side in turn, the highest ratio among the
// cores the processor has, and efficient cores, which have no maximum of their own.
TEST_F(CpuRatioItems, RecordingAndCommittingAtTheirEdges) {
    SetApData(0, 6);  // six performance cores
    Load();
    // No core selected: answered, the value left as it was.
    EXPECT_EQ(SetItem(kPSelect, 8, 0).status, ITEM_STATUS_OK);
    const ITEM_STATUS none = GetItem(kPRatio);
    EXPECT_EQ(none.status, ITEM_STATUS_OK);
    EXPECT_EQ(none.value, 0x12345678u);
    EXPECT_EQ(SetItem(kPRatio, 1, ITEM_OP_STORE).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(SetCore(kPSelect, 0, kPRatio, 1000, ITEM_OP_STORE).status, ITEM_STATUS_OUT_OF_RANGE);
    // Neither bit records nothing.
    EXPECT_EQ(SetCore(kPSelect, 1, kPRatio, 5, 0).status, ITEM_STATUS_OK);
    EXPECT_EQ(cpu_tuning::State().performance.saved[1], 0);
    EXPECT_EQ(cpu_tuning::State().performance.pending[1], 0);

    // Pending ratios for the processor, then a firmware-side round.
    const uint64_t limits = Cpu().Msr(0x1AD);
    ASSERT_EQ(SetCore(kPSelect, 0, kPRatio, 30, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
    ASSERT_EQ(SetCore(kPSelect, 6, kPRatio, 40, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
    // A saved list the firmware cannot take fails the commit; an unrecorded core's byte stays.
    SetVariableByte(u"VARSTORE_OCMR_SETTINGS_NAME", 0x35, 0x77, board::kOcmrGuidText);
    ASSERT_EQ(SetCore(kPSelect, 2, kPRatio, 5, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    BreakMailbox(MailboxBreakage::kBufferUnmappable);
    EXPECT_EQ(SetCore(kPSelect, 0xFF, kPRatio, 0, ITEM_OP_STORE).status, ITEM_STATUS_FAILED);
    RepairMailbox();
    EXPECT_EQ(SetCore(kPSelect, 0xFF, kPRatio, 0, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    EXPECT_EQ(OcmrSettings()[0x35], 0x77);
    EXPECT_EQ(OcmrSettings()[0x37], 41);

    // A processor-side commit that saves again fails when the firmware refuses the list.
    BreakMailbox(MailboxBreakage::kBufferUnmappable);
    EXPECT_EQ(SetCore(kPSelect, 0xFF, kPRatio, 0, ITEM_OP_APPLY).status, ITEM_STATUS_FAILED);
    RepairMailbox();
    // After the firmware-side commit one processor-side commit saves again; the next applies.
    EXPECT_EQ(SetCore(kPSelect, 0xFF, kPRatio, 0, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
    EXPECT_EQ(Cpu().Msr(0x1AD), limits);
    const size_t sent = Mailbox().Requests().size();
    EXPECT_EQ(SetCore(kPSelect, 0xFF, kPRatio, 0, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
    EXPECT_EQ(Cpu().Msr(0x1AD) & 0xFF, 66u);
    EXPECT_EQ(Cpu().Msr(0x1AD) >> 48 & 0xFF, 76u);
    // The maximum is the highest of the six cores the processor has, sent with param2 0.
    EXPECT_EQ(Mailbox().VfWord(0) & 0xFF, 66u);
    ASSERT_EQ(RequestsOf(0x11, sent), 1u);
    EXPECT_EQ(Mailbox().Requests().back() >> 48 & 0xFF, 0u);

    // Efficient cores: their limits only.
    const uint32_t vf = Mailbox().VfWord(0);
    const size_t before = Mailbox().Requests().size();
    ASSERT_EQ(SetCore(kESelect, 0, kERatio, 60, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
    EXPECT_EQ(SetCore(kESelect, 0xFF, kERatio, 0, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
    EXPECT_EQ(Cpu().Msr(0x650) & 0xFF, 68u);
    EXPECT_EQ(Mailbox().VfWord(0), vf);
    EXPECT_EQ(Mailbox().Requests().size(), before);
}

// The patch flag follows the side of the last call, refused or not: a processor-side record
// that is refused after a firmware-side save still makes the next commit apply the pending
// list, not save the firmware list again.
TEST_F(CpuRatioItems, ARefusedProcessorSideRecordStillMakesTheCommitApply) {
    struct Case {
        const char* name;
        uint32_t core, value;
        int32_t status;
    };
    for (const Case& c : {Case{"value out of range", 0, 1000, ITEM_STATUS_OUT_OF_RANGE},
                          Case{"selector no core", 8, 1, ITEM_STATUS_FAILED}}) {
        SCOPED_TRACE(c.name);
        plimo::ClearRegistrations();
        cpu_tuning::State() = {0, {}, {}, 0, 1};
        Load();
        const uint64_t limits = Cpu().Msr(0x1AD);
        ASSERT_EQ(SetCore(kPSelect, 1, kPRatio, 20, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
        ASSERT_EQ(SetCore(kPSelect, 2, kPRatio, 5, ITEM_OP_STORE).status, ITEM_STATUS_OK);
        EXPECT_EQ(SetCore(kPSelect, c.core, kPRatio, c.value, ITEM_OP_APPLY).status, c.status);
        char line[96];
        std::snprintf(line, sizeof line,
                      "C_TURBO_RATIO_ITEM::SetItem ItemStatus.value = 0x%X, SwPatchFlag = 0x1\r\n",
                      c.core);
        EXPECT_TRUE(Traced(line));  // the firmware-side save had set the flag
        const size_t requests = MailboxRequests().size();
        EXPECT_EQ(SetCore(kPSelect, 0xFF, kPRatio, 0, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
        EXPECT_EQ(Cpu().Msr(0x1AD), (limits & ~0xFF00ull) | 56ull << 8);
        EXPECT_EQ(MailboxRequests().size(), requests);  // nothing saved to the firmware
    }
}

TEST_F(CpuRatioItems, RefusedRatioValuesLeaveEverythingAsItWas) {
    Load();
    const uint64_t turbo = Cpu().Msr(0x1AD), ring = Cpu().Msr(0x620);
    const size_t sent = Mailbox().Requests().size();
    const uint32_t pCount = InfoById(kPRatio).count;
    EXPECT_EQ(SetCore(kPSelect, 0, kPRatio, pCount, ITEM_OP_APPLY).status,
              ITEM_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(SetCore(kPSelect, 0, kPRatio, 0xFFFFFFFF, ITEM_OP_STORE).status,
              ITEM_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(SetCore(kPSelect, 0, kPRatio, pCount, ITEM_OP_STORE).status,
              ITEM_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(cpu_tuning::State().performance.pending[0], 0);
    EXPECT_EQ(cpu_tuning::State().performance.saved[0], 0);
    // A selector between 8 and 0xFE is no core.
    EXPECT_EQ(SetCore(kPSelect, 8, kPRatio, 1, ITEM_OP_APPLY).status, ITEM_STATUS_FAILED);
    // With nothing recorded a commit sends no maximum ratio of 0.
    EXPECT_EQ(SetCore(kPSelect, 0xFF, kPRatio, 0, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
    EXPECT_EQ(Cpu().Msr(0x1AD), turbo);
    EXPECT_EQ(RequestsOf(0x11, sent), 0u);

    EXPECT_EQ(SetItem(kRing, InfoById(kRing).count, 0).status, ITEM_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(SetItem(kGraphics, 60, ITEM_OP_APPLY).status, ITEM_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(SetItem(kAvx, 31, 0).status, ITEM_STATUS_OUT_OF_RANGE);  // 31 values: 0 ... 30
    EXPECT_EQ(SetItem(kAvx, 32, 0).status, ITEM_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(Cpu().Msr(0x620), ring);
    EXPECT_EQ(Mailbox().Requests().size(), sent);
    EXPECT_EQ(Mailbox().AvxWord() >> 5 & 0x1F, 3u);
}

// A register holding a ratio the item's range cannot show is reported as such, never as an
// index outside the range (nor a wrapped one), and the host's value is left alone.
TEST_F(CpuRatioItems, RatiosTheProcessorHoldsOutsideTheRangeReadAsOutOfRange) {
    SetApData(2, 0xFF);  // the firmware's default ratio of performance core 0
    Load();
    struct Case {
        const char* name;
        uint32_t id;
        std::function<void()> hold;
    };
    const Case cases[] = {
        {"AVX offset 31 of 0 ... 30", kAvx, [this] { Mailbox().SetAvxWord(31u << 5); }},
        {"graphics ratio 0", kGraphics, [this] { GetMachine().Memory().Write8(0xFEDC5994, 0); }},
        {"graphics ratio 61 of 1 ... 60", kGraphics,
         [this] { GetMachine().Memory().Write8(0xFEDC5994, 61); }},
        {"ring ratio 127", kRing, [this] { Cpu().SetMsr(0x620, 0x087F); }},
        {"turbo ratio 255", kPRatio, [this] { Cpu().SetMsr(0x1AD, 0x33333434353536FF); }},
        {"default ratio 255", kDefaultP, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hold) c.hold();
        const ITEM_STATUS s = GetItem(c.id);
        EXPECT_EQ(s.status, ITEM_STATUS_OUT_OF_RANGE);
        EXPECT_EQ(s.value, 0x12345678u);
    }
    // The edges that fit read as values.
    Mailbox().SetAvxWord(30u << 5);
    EXPECT_EQ(GetItem(kAvx).value, 30u);
    GetMachine().Memory().Write8(0xFEDC5994, 60);
    EXPECT_EQ(GetItem(kGraphics).value, 59u);
}

TEST_F(CpuRatioItems, CacheRatioWritesBothFieldsAndTheRingMaximum) {
    Load();
    EXPECT_EQ(SetItem(kRing, 0, 0).status, ITEM_STATUS_OK);
    EXPECT_EQ(Cpu().Msr(0x620) & 0x7F7F, 0x0808u);
    EXPECT_EQ(Mailbox().VfWord(2) & 0xFF, 8u);
    EXPECT_EQ(GetItem(kRing).value, 0u);
    EXPECT_EQ(SetItem(kRing, 42, 0).status, ITEM_STATUS_OK);
    EXPECT_EQ(Cpu().Msr(0x620) & 0x7F7F, 0x3232u);
    EXPECT_EQ(GetItem(kRing).value, 42u);

    Mailbox().Faults().completionCodes[0x10] = 0x9;
    EXPECT_EQ(SetItem(kRing, 1, 0).status, ITEM_STATUS_FAILED);
    Mailbox().Faults().completionCodes.erase(0x10);
    Mailbox().Faults().completionCodes[0x11] = 0x9;
    EXPECT_EQ(SetItem(kRing, 1, 0).status, ITEM_STATUS_FAILED);
    EXPECT_TRUE(Traced(
        "[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! "
        "error code:0x9 \r\n"));
    EXPECT_EQ(Mailbox().VfWord(2) & 0xFF, 50u);
}

TEST_F(CpuRatioItems, GraphicsRatioReadsTheMailboxThenTheSystemsBytes) {
    board::CpuTuningProfile profile;
    profile.vfWords[1] = 0;
    profile.graphicsRatio = 20;
    Load(profile);
    EXPECT_EQ(GetItem(kGraphics).value, 19u);  // the programmed ratio
    EXPECT_TRUE(Traced("[GT_RATIO_ITEM::GetItem]pStatus->value = 20 \r\n"));
    GetMachine().Memory().Write8(0xFEDC5994, 0xFF);
    EXPECT_EQ(GetItem(kGraphics).value, 0x1Au - 1);  // none programmed: the maximum

    const ITEM_STATUS set = SetItem(kGraphics, 29, ITEM_OP_STORE);
    EXPECT_EQ(set.status, ITEM_STATUS_OK);
    EXPECT_EQ(set.operation, ITEM_OP_STORE | ITEM_OP_APPLY);  // as handed to the saved ratio
    EXPECT_EQ(Mailbox().VfWord(1) & 0xFF, 30u);
    EXPECT_EQ(GetMachine().Memory().Read8(0xFEDC5994), 30);
    EXPECT_EQ(OcmrSettings()[0x32], 30);
    EXPECT_EQ(GetItem(kGraphics).value, 29u);
    EXPECT_TRUE(Traced("[GT_RATIO_ITEM::SetItem]pStatus->value = 1D \r\n"));

    // A ratio byte that cannot be read, a write the processor refuses, a ratio the firmware
    // cannot keep: each fails.
    Mailbox().SetVfWord(1, 0);
    Driver().SetMapFilter([](uint64_t physical, uint64_t) { return physical != 0xFEDC5000; });
    EXPECT_EQ(GetItem(kGraphics).status, ITEM_STATUS_FAILED);
    Driver().SetMapFilter(nullptr);
    Mailbox().Faults().completionCodes[0x11] = 0x4;
    EXPECT_EQ(SetItem(kGraphics, 10, ITEM_OP_STORE).status, ITEM_STATUS_FAILED);
    Mailbox().Faults().completionCodes.erase(0x11);
    BreakMailbox(MailboxBreakage::kBufferUnmappable);
    EXPECT_EQ(SetItem(kGraphics, 10, ITEM_OP_STORE).status, ITEM_STATUS_FAILED);
    RepairMailbox();
    EXPECT_EQ(SetItem(kGraphics, 29, ITEM_OP_STORE).status, ITEM_STATUS_OK);

    Mailbox().Faults().completionCodes[0x10] = 0x4;
    EXPECT_EQ(GetItem(kGraphics).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(SetItem(kGraphics, 10, ITEM_OP_STORE).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(GetMachine().Memory().Read8(0xFEDC5994), 30);
    EXPECT_TRUE(
        Traced("[GT_RATIO_ITEM::GetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! "
               "error code:0x4 \r\n"));
}

TEST_F(CpuRatioItems, AvxOffsetChangesOnlyItsFieldAndFailsWithTheMailbox) {
    board::CpuTuningProfile profile;
    profile.avxWord = 0x00000C61;  // offset 3 among other bits
    Load(profile);
    EXPECT_EQ(GetItem(kAvx).value, 3u);
    EXPECT_EQ(SetItem(kAvx, 17, 0).status, ITEM_STATUS_OK);
    EXPECT_EQ(Mailbox().AvxWord(), 0x00000C01u | 17u << 5);
    EXPECT_EQ(SetItem(kAvx, 0, 0).status, ITEM_STATUS_OK);
    EXPECT_EQ(Mailbox().AvxWord(), 0x00000C01u);
    EXPECT_EQ(GetItem(kAvx).value, 0u);
    EXPECT_TRUE(Traced("C_AVX_OFFSET_ITEM::GetItem\r\n"));
    EXPECT_TRUE(Traced("C_AVX_OFFSET_ITEM::SetItem\r\n"));

    Mailbox().Faults().completionCodes[0x1A] = 0x1;
    EXPECT_EQ(GetItem(kAvx).status, ITEM_STATUS_FAILED);
    // A word that could not be read is not written back with a new offset in it.
    const size_t sent = Mailbox().Requests().size();
    EXPECT_EQ(SetItem(kAvx, 4, 0).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(RequestsOf(0x1A, sent), 1u);
    Mailbox().Faults() = {};
    Mailbox().Faults().busyForever = true;
    EXPECT_EQ(SetItem(kAvx, 4, 0).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(Mailbox().AvxWord(), 0x00000C01u);
}

}  // namespace

namespace {

using namespace cpu_ids;
using CpuRatioItemsWithoutFirmware = CpuTuningTest;

TEST_F(CpuRatioItemsWithoutFirmware, StoredValuesThatCannotBeReadOrWrittenAreFailures) {
    // Without a usable variable mailbox at load the core counts cannot be read.
    BreakMailbox(Breakage::kBufferUnmappable);
    Load();
    EXPECT_EQ(InfoById(kPSelect).count, 0u);
    EXPECT_EQ(InfoById(kESelect).count, 0u);
    EXPECT_EQ(cpu_tuning::State().performanceCoreCount, 0);
    EXPECT_EQ(InfoById(kERatio).minimum, 0u);  // no lowest ratio to count from
    EXPECT_TRUE(Find(kL2Volt));              // unknown is not "no efficient cores"
    EXPECT_EQ(GetItem(kDefaultP).status, ITEM_STATUS_FAILED);

    // The processor takes the graphics ratio, but a lost save is reported.
    EXPECT_EQ(SetItem(kGraphics, 29, ITEM_OP_STORE).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(Mailbox().VfWord(1) & 0xFF, 30u);
    // Recording a core's ratio only touches memory and succeeds. The variable is written at the
    // commit with 0xFF, and the lost save is reported there.
    EXPECT_EQ(SetCore(kPSelect, 1, kPRatio, 5, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    EXPECT_EQ(SetCore(kPSelect, 0xFF, kPRatio, 0, ITEM_OP_STORE).status, ITEM_STATUS_FAILED);
}

TEST_F(CpuRatioItemsWithoutFirmware, ARingRatioBelowTheMinimumReadsZero) {
    Load();
    // Both fields hold the ratio 5, below the minimum of 8. A plain subtraction would give -3, or
    // a huge unsigned value, so the get has to answer 0.
    Cpu().SetMsr(0x620, 0x0505);
    EXPECT_EQ(GetItem(kRing).value, 0u);
}

}  // namespace
