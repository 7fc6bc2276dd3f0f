// Super I/O configuration sequences, the banked hardware monitor and the pin operations, as
// the chip on the board sees them.
#include "items/platform/super_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/profile/super_io_part.h"
#include "item_test_host.h"
#include "items/platform/hardware_access.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

using board::Access;
using board::AccessKind;

// Runs the provider's Super I/O, hardware monitor and pin functions against the board's chip model
// and judges them by the registers left in the model and by the port accesses in the log. Tests
// preset the model directly through SetReg, and several clear the log just before the call so that
// only its own traffic is compared.
class SuperIoAccess : public ItemTestHost {
  protected:
    // PartOf has to find a Super I/O part on the test board, because its result is dereferenced at
    // once.
    board::SuperIoPart& GetPart() { return *board::SuperIoPart::PartOf(GetBoard()); }
    board::SuperIo& Chip() { return GetPart().Chip(); }
    std::vector<Access> Ports() {
        std::vector<Access> out;
        for (const Access& a : GetAccessLog().Entries()) {
            // Traffic of all ports stays in, the monitor's as well as the Super I/O's, in logged
            // order; other kinds of access are dropped.
            if (a.kind == AccessKind::kPortRead || a.kind == AccessKind::kPortWrite) out.push_back(a);
        }
        return out;
    }
    // The registers indexed at port 0x2E in order (keys and device selects left out).
    std::vector<uint8_t> IndexedRegisters() {
        std::vector<uint8_t> regs;
        for (const Access& a : Ports()) {
            // Device numbers are written to port 0x2F and so do not show up here. The filter goes
            // by value alone: a register numbered 0x07, 0x87 or 0xAA would be left out too.
            if (a.kind == AccessKind::kPortWrite && a.address == 0x2E && a.value != 0x87 &&
                a.value != 0xAA && a.value != 0x07)
                regs.push_back(static_cast<uint8_t>(a.value));
        }
        return regs;
    }
    static Access W(uint16_t port, uint8_t v) { return {AccessKind::kPortWrite, port, v, 1}; }
    static Access R(uint16_t port, uint8_t v) { return {AccessKind::kPortRead, port, v, 1}; }
};

TEST_F(SuperIoAccess, EveryReadIsOneCompleteConfigurationSequence) {
    Chip().SetReg(0x0D, 0xE1, 0x3C);
    GetAccessLog().Clear();
    uint8_t value = 0;
    SioRead(0x0D, 0xE1, &value);
    EXPECT_EQ(value, 0x3C);
    // The key 0x87 is written twice to enter, index 0x07 selects device 0x0D through the data
    // port, then 0xE1 is indexed and read, and 0xAA leaves. The whole list is compared, so one
    // extra, missing or swapped access fails.
    EXPECT_EQ(Ports(), (std::vector<Access>{W(0x2E, 0x87), W(0x2E, 0x87), W(0x2E, 0x07),
                                            W(0x2F, 0x0D), W(0x2E, 0xE1), R(0x2F, 0x3C),
                                            W(0x2E, 0xAA)}));
    EXPECT_FALSE(Chip().InConfigMode());
}

TEST_F(SuperIoAccess, SetAndClearBitsChangeOnlyTheirMaskWithinOneSequence) {
    Chip().SetReg(0x0D, 0xE1, 0x81);
    GetAccessLog().Clear();
    SioSetBits(0x0D, 0xE1, 0x18);
    // 0x81 | 0x18 is 0x99; clearing 0x81 from that leaves 0x18, so bits outside the mask survive
    // both calls.
    EXPECT_EQ(Chip().Reg(0x0D, 0xE1), 0x99);
    SioClearBits(0x0D, 0xE1, 0x81);
    EXPECT_EQ(Chip().Reg(0x0D, 0xE1), 0x18);
    // Two sequences, each entered once and left once.
    EXPECT_EQ(IndexedRegisters(), (std::vector<uint8_t>{0xE1, 0xE1}));
    EXPECT_FALSE(Chip().InConfigMode());
    GetAccessLog().Clear();
    SioWrite(0x0D, 0xE1, 0x42);
    EXPECT_EQ(Chip().Reg(0x0D, 0xE1), 0x42);
    // A plain write must also end with the exit key, or the chip would stay in configuration mode.
    EXPECT_EQ(Ports().back(), W(0x2E, 0xAA));
    EXPECT_FALSE(Chip().InConfigMode());
}

TEST_F(SuperIoAccess, WriteBitSetsOnlyTheNamedBitWhateverTheLevelByteHolds) {
    struct Case {
        uint8_t before, bit, level, after;
    };
    // Bit 3 has the mask 0x08, so 0xFF at level 0 becomes 0xF7. Level 0xFF at bit 0 must give
    // 0x01; shifting the raw level byte into place would set all eight bits.
    const Case cases[] = {
        {0x00, 3, 1, 0x08}, {0xFF, 3, 0, 0xF7}, {0x00, 3, 2, 0x08},  // 2 is "high", not bit 4
        {0x00, 0, 0xFF, 0x01}, {0x80, 7, 0, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bit " << int(c.bit) << " level " << int(c.level));
        Chip().SetReg(0x0F, 0xE3, c.before);
        SioWriteBit(0x0F, 0xE3, c.bit, c.level);
        EXPECT_EQ(Chip().Reg(0x0F, 0xE3), c.after);
    }
}

TEST_F(SuperIoAccess, HardwareMonitorSelectsTheBankAnewAndKeepsTheHighNibble) {
    board::HardwareMonitor& hwm = GetPart().Monitor();
    ASSERT_EQ(hwm.BankSelect(), 0x80);  // the chip's reset value carries a high nibble
    hwm.SetReg(1, 0x20, 0x2D);
    GetAccessLog().Clear();
    uint8_t value = 0;
    EXPECT_EQ(HwmRead(1, 0x20, &value), 0x2D);
    EXPECT_EQ(value, 0x2D);
    // The old bank select is read first and only its low nibble replaced: 0x80 with bank 1 becomes
    // 0x81. Register 0x20 is indexed after that.
    EXPECT_EQ(Ports(), (std::vector<Access>{W(0x295, 0x4E), R(0x296, 0x80), W(0x295, 0x4E),
                                            W(0x296, 0x81), W(0x295, 0x20), R(0x296, 0x2D)}));
    // The same merge gives 0x8C for bank 0x0C. Register 0x2F of bank 1 stays 0, so the write did
    // not land in the bank the read had left selected.
    HwmWrite(0x0C, 0x2F, 45);
    EXPECT_EQ(hwm.Reg(0x0C, 0x2F), 45);
    EXPECT_EQ(hwm.BankSelect(), 0x8C);
    EXPECT_EQ(hwm.Reg(1, 0x2F), 0);

    // The readings window: one port per register, read-only to drivers.
    hwm.SetReading(0x20, 0x2A);
    EXPECT_EQ(PortReadByte(0xA20), 0x2A);
    PortWriteByte(0xA20, 0x00);
    EXPECT_EQ(hwm.Reading(0x20), 0x2A);
}

TEST_F(SuperIoAccess, PinConfiguredAsOutputFollowsItsGroupRow) {
    // Group 2: output type 0xE1 of device 0x0F; device 0x09, activation 0x01, 0xE0 / 0xE1.
    Chip().SetReg(0x0F, 0xE1, 0xFF);
    Chip().SetReg(0x0F, 0xE2, 0xFF);
    Chip().SetReg(0x09, 0x30, 0x40);  // another group already active
    // The decimal digits of the pin number give group and bit: 23 is group 2, bit 3, mask 0x08.
    // Clearing that bit turns 0xFF into 0xF7, and the activation bit 0x01 is added to 0x40.
    OemLib::ConfigSioGpio(23, 0, 1);
    EXPECT_EQ(Chip().Reg(0x0F, 0xE1), 0xF7);
    EXPECT_EQ(Chip().Reg(0x0F, 0xE2), 0xFF);  // group 3's register is left alone
    EXPECT_EQ(Chip().Reg(0x09, 0x30), 0x41);
    EXPECT_EQ(Chip().Reg(0x09, 0xE0), 0xF7);  // pins come up as inputs; pin 23 now drives
    EXPECT_EQ(Chip().Reg(0x09, 0xE1), 0x08);
    EXPECT_FALSE(Chip().PinIsInput(23));
    EXPECT_TRUE(Chip().PinLevel(23));
    EXPECT_EQ(GetTraces().front(), "OemLib::ConfigSioGpio, Pin = 23, InOut = 0, Level = 1.\r\n");
}

TEST_F(SuperIoAccess, PinConfiguredAsInputTouchesTheDirectionButNotTheData) {
    Chip().SetReg(0x08, 0xE0, 0x00);
    OemLib::ConfigSioGpio(7, 1, 1);
    // The list ends with the direction register 0xE0, so the level argument is not written for an
    // input. Pin 7 is group 0, bit 7, hence the 0x80 below.
    EXPECT_EQ(IndexedRegisters(), (std::vector<uint8_t>{0xE9, 0xE9, 0x30, 0x30, 0xE0, 0xE0}));
    EXPECT_EQ(Chip().Reg(0x08, 0xE0), 0x80);
    EXPECT_EQ(Chip().Reg(0x08, 0x30) & 0x02, 0x02);
}

TEST_F(SuperIoAccess, PinNumbersOutsideTheTableAreRejectedWithoutAPortAccess) {
    // 18 has the bit digit 8, 100 falls in group 10 and 255 in group 25, so both limits are
    // exercised.
    for (uint8_t pin : {18, 100, 255}) {
        SCOPED_TRACE(int(pin));
        GetAccessLog().Clear();
        GetMachine().DebugOutput().clear();
        OemLib::ConfigSioGpio(pin, 0, 1);
        // A refused read returns 0, the same as a low pin; only the trace tells them apart.
        EXPECT_EQ(OemLib::ReadSioGpioLevel(pin), 0);
        EXPECT_TRUE(Ports().empty());
        // Each of the two calls traces itself and then the refusal, which puts the refusals at
        // entries 1 and 3.
        ASSERT_EQ(GetTraces().size(), 4u);
        EXPECT_EQ(GetTraces()[1], "Pin Number over 7 or Pin Group over 9.\r\n");
        EXPECT_EQ(GetTraces()[3], "Pin Number over 7 or Pin Group over 9.\r\n");
    }
}

TEST_F(SuperIoAccess, PinLevelReadsTheOutsideOfAnInputAndTheLatchOfAnOutput) {
    ASSERT_TRUE(Chip().SetExternalLevel(50, true));
    EXPECT_EQ(OemLib::ReadSioGpioLevel(50), 1);  // an input after reset
    ASSERT_TRUE(Chip().SetExternalLevel(50, false));
    EXPECT_EQ(OemLib::ReadSioGpioLevel(50), 0);
    // Pin 52 drives high while the outside is set low, so a result of 1 can only come from the
    // latch.
    OemLib::ConfigSioGpio(52, 0, 1);
    Chip().SetExternalLevel(52, false);  // an output shows what it drives
    EXPECT_EQ(OemLib::ReadSioGpioLevel(52), 1);
    OemLib::ConfigSioGpio(52, 0, 0);
    EXPECT_EQ(OemLib::ReadSioGpioLevel(52), 0);
}

TEST_F(SuperIoAccess, AnAbsentChipReadsAllOnesAndKeepsNothing) {
    GetPart().SetPresent(false);
    uint8_t value = 0;
    SioRead(0x08, 0x30, &value);
    EXPECT_EQ(value, 0xFF);
    SioWrite(0x08, 0xF6, 0x10);
    EXPECT_FALSE(Chip().InConfigMode());
    EXPECT_EQ(HwmRead(1, 0x20, &value), 0xFF);
    EXPECT_EQ(PortReadByte(0xA20), 0xFF);
    // With the part back, the register still holds 0x00 and not the 0x10 written while it was
    // absent.
    GetPart().SetPresent(true);
    EXPECT_EQ(Chip().Reg(0x08, 0xF6), 0x00);
}

}  // namespace
