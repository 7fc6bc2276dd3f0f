// bsp items on the CPU tuning items: the values the built-in processor implies, in their
// units, and per-core ratios set as the host sets them, through the core selector: the
// processor's ratio limits take them (apply) and the firmware's settings keep them (store).
#include <string>
#include <vector>

#include "board/firmware/platform_firmware.h"
#include "board/firmware/setup_variables.h"
#include "board/profile/board.h"
#include "table_cells.h"
#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

using bsp_test::Invocation;

class BspCpuItems : public bsp_test::BoardToolTest {
  protected:
    void Expect(const std::vector<Invocation>& table) {
        bsp_test::CheckInvocations(bsp_test::WithCells([this](const std::vector<std::string>& a) { return Bsp(a); }), table);
    }
    // The performance cores' turbo ratio limits, byte k for core k.
    uint64_t PerformanceRatioLimits() {
        std::string error;
        auto b = board::Board::Open(GetState(), error);
        EXPECT_TRUE(b) << error;
        return b ? b->GetMachine().Cpu().Msr(0x1AD) : 0;
    }
    std::vector<uint8_t> OcmrSettings() {
        std::string error;
        auto b = board::Board::Open(GetState(), error);
        EXPECT_TRUE(b) << error;
        std::vector<uint8_t> data;
        if (b)
            board::PlatformFirmware::Of(*b)->Variables().GetVariable(
                u"VARSTORE_OCMR_SETTINGS_NAME", *board::Guid::Parse(board::kOcmrGuidText), nullptr, &data);
        return data;
    }
};

TEST_F(BspCpuItems, ListShowsTheValuesTheBuiltInProcessorImpliesInUnits) {
    Expect({{{"items", "list"}, 0,
             {"0x03010060 | CPU Graphics Frequency | 26x | 0x19",   // the maximum graphics ratio
              "0x030600F9 | Default Performance Core Ratio | 54x | 0x2E | ok | 8x..83x (raw 0..75)",
              "0x03060013 | Performance Core Ratio | 54x | 0x12 | ok | 36x..85x (raw 0..49)",
              " | core 6 | 51x | 0xF | ok\n | core 7 | 51x | 0xF | ok\n0x03060015 | Efficient Core Ratio | 42x | 0x22",
              "0x030600FD | CPU Cache Ratio | 47x | 0x27",
              "0x03060F0A | AVX Offset | 3x | 0x3 | ok | 0x..30x (raw 0..30)",
              "0x030600F0 | Physical performance core select | 0 | 0x0 | ok | 0..7",
              "0x030D0022 | CPU System Agent Voltage | (block) | - | ok | - | 0x08000000\n | offset | 0 mV | 0x0 | 0 mV..+999 mV (raw 0..999)"
              " | 0x08000000\n | target | none | 0x0 | none, 0.701 V..1.400 V (raw 0..700)"}, {}}});
}

TEST_F(BspCpuItems, APerCoreRatioGoesThroughTheCoreSelectorToTheProcessorAndTheFirmware) {
    ASSERT_EQ(PerformanceRatioLimits() >> 16 & 0xFF, 53u);
    Expect({
        {{"items", "set", "Performance Core Ratio:2=56x", "0x03060013:5=50x"}, 0,
         {"0x03060013 | Performance Core Ratio | core 2 | 53x | 56x | 0x14 | ok | 56x",
          "0x03060013 | Performance Core Ratio | core 5 | 52x | 50x | 0xE | ok | 50x"}, {}},
        {{"items", "get", "0x03060013"}, 0,
         {" | core 1 | 54x | 0x12 | ok\n | core 2 | 56x | 0x14 | ok\n | core 3 | 53x",
          " | core 5 | 50x | 0xE | ok"}, {}},
    });
    // Committed for the processor: only the recorded cores' bytes changed.
    const uint64_t limits = PerformanceRatioLimits();
    EXPECT_EQ(limits >> 16 & 0xFF, 56u);
    EXPECT_EQ(limits >> 40 & 0xFF, 50u);
    EXPECT_EQ(limits >> 8 & 0xFF, 54u);
    // Committed for the firmware: the saved ratios and the per-core mode.
    const std::vector<uint8_t> ocmr = OcmrSettings();
    ASSERT_GT(ocmr.size(), 0x3Cu);
    EXPECT_EQ(ocmr[0x34], 2);
    EXPECT_EQ(ocmr[0x35 + 2], 56);
    EXPECT_EQ(ocmr[0x35 + 5], 50);
    EXPECT_EQ(ocmr[0x35 + 3], 0);

    // Without a core, every core; --apply alone leaves the firmware's saved ratios as they were.
    Expect({{{"items", "set", "Efficient Core Ratio=45x", "--apply"}, 0,
             {"0x03060015 | Efficient Core Ratio | core 0 | 42x | 45x | 0x25 | ok | 45x",
              "0x03060015 | Efficient Core Ratio | core 7 | 40x | 45x | 0x25 | ok | 45x"}, {}}});
    EXPECT_EQ(OcmrSettings()[0x47], 0);
}

}  // namespace
