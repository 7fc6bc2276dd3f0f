// Chipset GPIO pads: addresses, the configuration bytes the board sees written, modes and
// the refusals for pads outside the table or pages that cannot be mapped.
#include "items/platform/pch_gpio.h"

#include <gtest/gtest.h>

#include "board/devices/pch_gpio_part.h"
#include "items/platform/hardware_access.h"
#include "item_test_host.h"

namespace {

using board::Access;
using board::AccessKind;
using board::pch::Pad;

class PchGpioAccess : public ItemTestHost {
  protected:
    board::PchGpioPads& pads() { return board::PchGpioPart::of(board())->Pads(); }
    static Access Written(uint64_t address, uint8_t value) {
        return {AccessKind::MemWrite, address, value, 1};
    }
    size_t mappings() { return accessLog().only(AccessKind::Map).size(); }
};

TEST_F(PchGpioAccess, PadsMapIntoTheirCommunityWindow) {
    struct Case {
        uint32_t pad, address;
    };
    const Case cases[] = {
        {0x08000014, 0xE06E0840}, {0x08110015, 0xE0690850}, {0x00000000, 0xE06E0700},
        {0x080B000D, 0xE06B0960}, {0x08130000 | 13, 0xE06909F0}, {0xFF0C0053, 0xE06B0F40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pad);
        EXPECT_EQ(PchGpioPadToMmioAddress(c.pad), c.address);
    }
    EXPECT_EQ(traces().front(),
              "PchGpioPadToMmioAddress, GpioPad = 0x8000014, Pid = 0x6E, Offset = 0x840.\r\n");
}

TEST_F(PchGpioAccess, OutputHighSetsTheBuffersThenTheLevel) {
    const Pad pad = Pad::FromId(0x08000014);
    ASSERT_EQ(pads().Dw0(pad) & 0xFFFF, 0x0100u);  // released: an input
    accessLog().clear();
    machine().debugOutput().clear();
    EXPECT_EQ(PchGpioSetOutput(0x08000014, 1), GPIO_SUCCESS);
    EXPECT_EQ(pads().Dw0(pad) & 0xFFFF, 0x0201u);
    EXPECT_EQ(accessLog().only(AccessKind::MemWrite),
              (std::vector<Access>{Written(0xE06E0841, 0x02), Written(0xE06E0840, 0x01)}));
    EXPECT_EQ(traces().size(), 4u);  // one address computation per access
    uint8_t mode = 0;
    EXPECT_EQ(PchGpioGetMode(0x08000014, &mode), GPIO_SUCCESS);
    EXPECT_EQ(mode, PAD_MODE_OUTPUT_HIGH);
    EXPECT_EQ(PchGpioSetInput(0x08000014), GPIO_SUCCESS);
    EXPECT_EQ(pads().Dw0(pad) & 0xFFFF, 0x0101u);
}

TEST_F(PchGpioAccess, ModeFollowsTheBufferBitsAndTheLevel) {
    struct Case {
        uint32_t dw0;
        uint8_t mode;
    };
    const Case cases[] = {{0x0201, 0x11}, {0x0200, 0x10}, {0x0302, 3}, {0x0000, 0},
                          {0x0100, 1},    {0x0101, 1},    {0x0001, 0}};
    const Pad pad = Pad::FromId(0x08110015);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dw0);
        pads().SetDw0(pad, c.dw0);
        uint8_t mode = 0xEE;
        EXPECT_EQ(PchGpioGetMode(0x08110015, &mode), GPIO_SUCCESS);
        EXPECT_EQ(mode, c.mode);
    }
}

TEST_F(PchGpioAccess, InputLevelIsTheChipsToSay) {
    const uint32_t id = 0x080B000D;
    uint8_t level = 0xEE;
    EXPECT_EQ(PchGpioGetInput(id, &level), GPIO_SUCCESS);
    EXPECT_EQ(level, 1);  // the board's PWM fan pulls the sense pad high
    pads().SetExternalLevel(Pad::FromId(id), false);
    EXPECT_EQ(PchGpioGetInput(id, &level), GPIO_SUCCESS);
    EXPECT_EQ(level, 0);
    // A driver cannot set the input level bit.
    const uint32_t address = PchGpioPadToMmioAddress(id);
    EXPECT_EQ(PhysWriteByte(address, 0x02), 0u);
    EXPECT_EQ(PchGpioGetInput(id, &level), GPIO_SUCCESS);
    EXPECT_EQ(level, 0);
}

TEST_F(PchGpioAccess, PadsOutsideTheTableAreRefusedWithoutAnyAccess) {
    for (uint32_t id : {0x08140000u, 0x08FF0001u, 0x08000019u /* pad 25 of 25 */, 0x0813000Eu}) {
        SCOPED_TRACE(testing::Message() << std::hex << id);
        accessLog().clear();
        uint8_t out = 0xEE;
        EXPECT_EQ(PchGpioPadToMmioAddress(id), 0u);
        EXPECT_EQ(PchGpioSetInput(id), GPIO_INVALID_PAD);
        EXPECT_EQ(PchGpioSetOutput(id, 1), GPIO_INVALID_PAD);
        EXPECT_EQ(PchGpioGetInput(id, &out), GPIO_INVALID_PAD);
        EXPECT_EQ(PchGpioGetMode(id, &out), GPIO_INVALID_PAD);
        EXPECT_EQ(out, 0xEE);
        EXPECT_EQ(mappings(), 0u);
    }
}

TEST_F(PchGpioAccess, AFailedReadIsNeverWrittenBack) {
    const Pad pad = Pad::FromId(0x08000013);
    pads().SetDw0(pad, 0x0100);
    // Only the first mapping of the pad's page fails: the read of each modify.
    int failures = 0;
    auto failFirst = [&failures](uint64_t physical, uint64_t) {
        return physical != 0xE06E0000 || failures++ > 0;
    };
    driver().setMapFilter(failFirst);
    EXPECT_EQ(PchGpioSetOutput(0x08000013, 1), GPIO_INVALID_PAD);
    failures = 0;
    EXPECT_EQ(PchGpioSetInput(0x08000013), GPIO_INVALID_PAD);
    uint8_t out = 0xEE;
    failures = 0;
    EXPECT_EQ(PchGpioGetMode(0x08000013, &out), GPIO_INVALID_PAD);
    failures = 0;
    EXPECT_EQ(PchGpioGetInput(0x08000013, &out), GPIO_INVALID_PAD);
    EXPECT_EQ(out, 0xEE);
    driver().setMapFilter(nullptr);
    EXPECT_EQ(pads().Dw0(pad) & 0xFFFF, 0x0100u);
    EXPECT_TRUE(accessLog().only(AccessKind::MemWrite).empty());
}

}  // namespace
