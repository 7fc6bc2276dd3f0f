// Chipset GPIO pads: addresses, the configuration bytes the board sees written, modes and
// the refusals for pads outside the table or pages that cannot be mapped.
#include "items/platform/pch_gpio.h"

#include <gtest/gtest.h>

#include "board/profile/pch_gpio_part.h"
#include "item_test_host.h"
#include "items/platform/hardware_access.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

using board::Access;
using board::AccessKind;
using board::pch::Pad;

// Pairs the board's pads, which can be read and set without going through the code under test,
// with the access log that shows what that code did.
class PchGpioAccess : public ItemTestHost {
  protected:
    board::PchGpioPads& Pads() { return board::PchGpioPart::Of(GetBoard())->Pads(); }
    // The expected log entry for a write one byte wide; the pad code changes a register byte by
    // byte.
    static Access Written(uint64_t address, uint8_t value) {
        return {AccessKind::kMemWrite, address, value, 1};
    }
    // Counts physical memory mappings, which come before any pad access, so zero means the
    // hardware was left alone.
    size_t Mappings() { return GetAccessLog().Only(AccessKind::kMap).size(); }
};

TEST_F(PchGpioAccess, PadsMapIntoTheirCommunityWindow) {
    struct Case {
        uint32_t pad, address;
    };
    // A pad takes 16 bytes, so the address is the group's start plus the low part of the id times
    // 16. Pad 0x14 of group 0 is 0x700 + 0x140 = 0x840. The entries starting with 0x00 and 0xFF
    // show that the top byte of the id plays no part.
    const Case cases[] = {
        {0x08000014, 0xE06E0840}, {0x08110015, 0xE0690850}, {0x00000000, 0xE06E0700},
        {0x080B000D, 0xE06B0960}, {0x08130000 | 13, 0xE06909F0}, {0xFF0C0053, 0xE06B0F40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pad);
        EXPECT_EQ(PchGpioPadToMmioAddress(c.pad), c.address);
    }
    EXPECT_EQ(GetTraces().front(),
              "PchGpioPadToMmioAddress, GpioPad = 0x8000014, Pid = 0x6E, Offset = 0x840.\r\n");
}

TEST_F(PchGpioAccess, OutputHighSetsTheBuffersThenTheLevel) {
    const Pad pad = Pad::FromId(0x08000014);
    ASSERT_EQ(Pads().Dw0(pad) & 0xFFFF, 0x0100u);  // released: an input
    GetAccessLog().Clear();
    GetMachine().DebugOutput().clear();
    EXPECT_EQ(PchGpioSetOutput(0x08000014, 1), kGpioSuccess);
    EXPECT_EQ(Pads().Dw0(pad) & 0xFFFF, 0x0201u);
    EXPECT_EQ(GetAccessLog().Only(AccessKind::kMemWrite),
              (std::vector<Access>{Written(0xE06E0841, 0x02), Written(0xE06E0840, 0x01)}));
    EXPECT_EQ(GetTraces().size(), 4u);  // one address computation per access
    uint8_t mode = 0;
    EXPECT_EQ(PchGpioGetMode(0x08000014, &mode), kGpioSuccess);
    EXPECT_EQ(mode, kPadModeOutputHigh);
    EXPECT_EQ(PchGpioSetInput(0x08000014), kGpioSuccess);
    EXPECT_EQ(Pads().Dw0(pad) & 0xFFFF, 0x0101u);
    // Driving low clears the level alone.
    Pads().SetDw0(pad, 0x0105);
    EXPECT_EQ(PchGpioSetOutput(0x08000014, 0), kGpioSuccess);
    EXPECT_EQ(Pads().Dw0(pad) & 0xFFFF, 0x0204u);
}

TEST_F(PchGpioAccess, ModeFollowsTheBufferBitsAndTheLevel) {
    struct Case {
        uint32_t dw0;
        uint8_t mode;
    };
    // With bit 9 set and bit 8 clear the mode is 0x10 plus the level. Otherwise it is the two
    // buffer bits as a number and the level is ignored, so 0x0100 and 0x0101 both give 1.
    const Case cases[] = {{0x0201, 0x11}, {0x0200, 0x10}, {0x0302, 3}, {0x0000, 0},
                          {0x0100, 1},    {0x0101, 1},    {0x0001, 0}};
    const Pad pad = Pad::FromId(0x08110015);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dw0);
        Pads().SetDw0(pad, c.dw0);
        uint8_t mode = 0xEE;
        EXPECT_EQ(PchGpioGetMode(0x08110015, &mode), kGpioSuccess);
        EXPECT_EQ(mode, c.mode);
    }
}

TEST_F(PchGpioAccess, InputLevelIsTheChipsToSay) {
    const uint32_t id = 0x080B000D;
    uint8_t level = 0xEE;
    EXPECT_EQ(PchGpioGetInput(id, &level), kGpioSuccess);
    EXPECT_EQ(level, 1);  // the board's PWM fan pulls the sense pad high
    Pads().SetExternalLevel(Pad::FromId(id), false);
    EXPECT_EQ(PchGpioGetInput(id, &level), kGpioSuccess);
    EXPECT_EQ(level, 0);
    // A driver cannot set the input level bit.
    const uint32_t address = PchGpioPadToMmioAddress(id);
    // 0x02 is the input level bit. The write itself is accepted and returns 0, but the next read
    // still shows the level the board applies.
    EXPECT_EQ(PhysWriteByte(address, 0x02), 0u);
    EXPECT_EQ(PchGpioGetInput(id, &level), kGpioSuccess);
    EXPECT_EQ(level, 0);
}

TEST_F(PchGpioAccess, PadsOutsideTheTableAreRefusedWithoutAnyAccess) {
    // The edges of the table: group 0 ends at pad 24, so 0x19 is the first one refused. In group
    // 0x13, pad 13 was accepted in the address test above and pad 14 is not.
    for (uint32_t id : {0x08140000u, 0x08FF0001u, 0x08000019u /* pad 25 of 25 */, 0x0813000Eu}) {
        SCOPED_TRACE(testing::Message() << std::hex << id);
        GetAccessLog().Clear();
        uint8_t out = 0xEE;
        // Address 0 stands for a refused pad, so callers have to test for it before they map
        // anything.
        EXPECT_EQ(PchGpioPadToMmioAddress(id), 0u);
        EXPECT_EQ(PchGpioSetInput(id), kGpioInvalidPad);
        EXPECT_EQ(PchGpioSetOutput(id, 1), kGpioInvalidPad);
        EXPECT_EQ(PchGpioGetInput(id, &out), kGpioInvalidPad);
        EXPECT_EQ(PchGpioGetMode(id, &out), kGpioInvalidPad);
        EXPECT_EQ(out, 0xEE);
        EXPECT_EQ(Mappings(), 0u);
    }
}

TEST_F(PchGpioAccess, AFailedReadIsNeverWrittenBack) {
    const Pad pad = Pad::FromId(0x08000013);
    Pads().SetDw0(pad, 0x0100);
    // Only the first mapping of the pad's page fails: the read of each modify.
    int failures = 0;
    // Refuses the first mapping of this page and lets later ones through. Other pages pass without
    // being counted, because the left side already decides. A write attempted after the failed
    // read would therefore succeed and be seen.
    auto failFirst = [&failures](uint64_t physical, uint64_t) {
        return physical != 0xE06E0000 || failures++ > 0;
    };
    Driver().SetMapFilter(failFirst);
    // The pad is in the table, so this status also covers a page that could not be mapped.
    EXPECT_EQ(PchGpioSetOutput(0x08000013, 1), kGpioInvalidPad);
    // Arms the filter again, since every call below needs its own first mapping to fail.
    failures = 0;
    EXPECT_EQ(PchGpioSetInput(0x08000013), kGpioInvalidPad);
    uint8_t out = 0xEE;
    failures = 0;
    EXPECT_EQ(PchGpioGetMode(0x08000013, &out), kGpioInvalidPad);
    failures = 0;
    EXPECT_EQ(PchGpioGetInput(0x08000013, &out), kGpioInvalidPad);
    EXPECT_EQ(out, 0xEE);
    Driver().SetMapFilter(nullptr);
    EXPECT_EQ(Pads().Dw0(pad) & 0xFFFF, 0x0100u);
    // The register value alone would not be enough, because writing the old contents back leaves
    // it unchanged. The empty list shows that nothing was written.
    EXPECT_TRUE(GetAccessLog().Only(AccessKind::kMemWrite).empty());
}

}  // namespace
