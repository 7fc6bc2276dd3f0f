// The hardware tables the item provider and the board's devices share, pinned to the values
// of the board's documentation: a mistake both sides would make together shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "contracts/msr.h"
#include "contracts/pch_gpio_communities.h"
#include "contracts/super_io_gpio.h"
#include "contracts/voltage_regulators.h"

namespace {

TEST(HardwareTables, SuperIoPinGroups) {
    struct Row {
        uint8_t outputType, device, activation, direction, data;
    };
    const Row kRows[] = {
        {0xE9, 0x08, 0x02, 0xE0, 0xE1}, {0xE0, 0x08, 0x80, 0xF0, 0xF1},
        {0xE1, 0x09, 0x01, 0xE0, 0xE1}, {0xE2, 0x09, 0x02, 0xE4, 0xE5},
        {0xE3, 0x09, 0x04, 0xF0, 0xF1}, {0xE4, 0x09, 0x08, 0xF4, 0xF5},
        {0xE5, 0x07, 0x01, 0xF4, 0xF5}, {0xE6, 0x07, 0x02, 0xE0, 0xE1},
        {0xE7, 0x07, 0x04, 0xE4, 0xE5}, {0xEA, 0x07, 0x08, 0xE8, 0xE9},
    };
    ASSERT_EQ(contracts::sio::kGpioGroups.size(), std::size(kRows));
    for (size_t g = 0; g < std::size(kRows); ++g) {
        SCOPED_TRACE(testing::Message() << "group " << g);
        const contracts::sio::GpioGroup& row = contracts::sio::kGpioGroups[g];
        EXPECT_EQ(row.outputTypeRegister, kRows[g].outputType);
        EXPECT_EQ(row.device, kRows[g].device);
        EXPECT_EQ(row.activationBit, kRows[g].activation);
        EXPECT_EQ(row.directionRegister, kRows[g].direction);
        EXPECT_EQ(row.dataRegister, kRows[g].data);
    }
    EXPECT_EQ(contracts::sio::kOutputTypeDevice, 0x0F);
    EXPECT_EQ(contracts::sio::kActivationRegister, 0x30);
}

TEST(HardwareTables, ChipsetGpioCommunities) {
    struct Row {
        uint8_t pid;
        uint16_t base;
        uint8_t pads;
    };
    const Row kRows[] = {
        {0x6E, 0x0700, 25}, {0x6E, 0x0890, 23}, {0x6E, 0x0A00, 12}, {0x6E, 0x0AC0, 27},
        {0x6E, 0x0C70, 8},  {0x6D, 0x0700, 24}, {0x6D, 0x0880, 8},  {0x6D, 0x0900, 24},
        {0x6C, 0x0700, 17}, {0x6B, 0x0700, 9},  {0x6B, 0x0790, 16}, {0x6B, 0x0890, 24},
        {0x6B, 0x0A10, 84}, {0x6A, 0x0700, 8},  {0x6A, 0x0780, 23}, {0x6A, 0x08F0, 15},
        {0x6A, 0x09E0, 24}, {0x69, 0x0700, 25}, {0x69, 0x0890, 9},  {0x69, 0x0920, 14},
    };
    namespace pch = contracts::pch;
    ASSERT_EQ(pch::kPadGroups.size(), std::size(kRows));
    for (size_t g = 0; g < std::size(kRows); ++g) {
        SCOPED_TRACE(testing::Message() << "group " << g);
        EXPECT_EQ(pch::kPadGroups[g].pid, kRows[g].pid);
        EXPECT_EQ(pch::kPadGroups[g].padConfigBase, kRows[g].base);
        EXPECT_EQ(pch::kPadGroups[g].padCount, kRows[g].pads);
    }
    EXPECT_EQ(pch::kTxState, 0x001u);
    EXPECT_EQ(pch::kRxState, 0x002u);
    EXPECT_EQ(pch::kTxDisable, 0x100u);
    EXPECT_EQ(pch::kRxDisable, 0x200u);
    // The documented pads: group 0 pad 20 and group 17 pad 21.
    auto dw0 = [](uint32_t padId) {
        const pch::PadGroup& g = pch::kPadGroups[pch::PadGroupOf(padId)];
        return pch::kPcrBase | uint32_t{g.pid} << 16 |
               (g.padConfigBase + pch::kPadStride * pch::PadIndexOf(padId));
    };
    EXPECT_EQ(dw0(0x08000014), 0xE06E0840u);
    EXPECT_EQ(dw0(0x08110015), 0xE0690850u);
}

TEST(HardwareTables, VoltageRegulatorRegisters) {
    namespace vrm = contracts::vrm;
    namespace rails = contracts::rails;
    // 7-bit addresses, as the SMBus transaction takes them.
    EXPECT_EQ(vrm::kAddress, 0x20);
    EXPECT_EQ(rails::kAddress, 0x10);
    const uint8_t kCore[] = {vrm::kCoreMode1,       vrm::kCoreMode2,      vrm::kCoreOverrideVid,
                             vrm::kCoreOffsetFirst, vrm::kCoreOffsetLast, vrm::kCoreLoadLine1,
                             vrm::kCoreLoadLine2};
    EXPECT_EQ(std::vector<uint8_t>(std::begin(kCore), std::end(kCore)),
              (std::vector<uint8_t>{0x1D, 0x1E, 0x14, 0x07, 0x0A, 13, 14}));
    const uint8_t kGraphics[] = {vrm::kGraphicsMode1,       vrm::kGraphicsMode2,
                                 vrm::kGraphicsOverrideVid, vrm::kGraphicsOffsetFirst,
                                 vrm::kGraphicsOffsetLast,  vrm::kGraphicsLoadLine};
    EXPECT_EQ(std::vector<uint8_t>(std::begin(kGraphics), std::end(kGraphics)),
              (std::vector<uint8_t>{0x39, 0x3A, 0x32, 0x2B, 0x2C, 46}));
    EXPECT_EQ(vrm::kModeOverride, 0x40);
    EXPECT_EQ(vrm::kOverrideApplied, 0x10);
    EXPECT_EQ(vrm::kOffsetApplied, 0x20);
    EXPECT_EQ(rails::kCpuInput, 1);
    EXPECT_EQ(rails::kPllTermination, 2);
    EXPECT_EQ(rails::kDram, 3);
    EXPECT_EQ(rails::kBelowDefault, 0x80);
}

TEST(HardwareTables, ModelSpecificRegisters) {
    namespace msr = contracts::msr;
    EXPECT_EQ(msr::kPlatformInfo, 0xCEu);
    EXPECT_EQ(msr::kOcMailbox, 0x150u);
    EXPECT_EQ(msr::kFlexRatio, 0x194u);
    EXPECT_EQ(msr::kMiscEnable, 0x1A0u);
    EXPECT_EQ(msr::kTurboRatioLimit, 0x1ADu);
    EXPECT_EQ(msr::kRingRatioLimit, 0x620u);
    EXPECT_EQ(msr::kEfficientTurboRatioLimit, 0x650u);

    EXPECT_EQ(msr::MaxNonTurboRatio(0x2400), 0x24u);
    EXPECT_TRUE(msr::RatioLimitsProgrammable(1u << 28));
    EXPECT_FALSE(msr::RatioLimitsProgrammable(~(1ull << 28)));
    EXPECT_EQ(msr::FlexRatio(0x2800), 0x28u);
    EXPECT_TRUE(msr::OverclockingUnlimited(7u << 17));
    EXPECT_FALSE(msr::OverclockingUnlimited(6u << 17 | 1u << 20));
    EXPECT_TRUE(msr::TurboDisabled(1ull << 38));
    EXPECT_FALSE(msr::TurboDisabled(~(1ull << 38)));
    EXPECT_EQ(msr::WithRatioLimit(0x3333343435353636, 2, 13), 0x33333434350D3636u);
    EXPECT_EQ(msr::RingMaxRatio(0xFF2F), 0x2Fu);
    EXPECT_EQ(msr::WithRingRatios(0xFFFF0000FFFF, 8), 0xFFFF00008888u);
}

}  // namespace
