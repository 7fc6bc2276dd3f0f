// The Super I/O chip's configuration interface and its watchdog.
#include "board/devices/super_io.h"

#include "board/profile/super_io_part.h"
#include "support/board_fixture.h"

namespace {

class SuperIoTest : public bsp_test::BoardTest {
  protected:
    board::SuperIo& Chip() { return *board::SuperIoPart::Of(GetBoard()); }
    // The key goes to the index port itself, the same one that takes register numbers, so nothing
    // may be written between the two bytes.
    void Enter() {
        GetMachine().PortOut(0x2E, 0x87, 1);
        GetMachine().PortOut(0x2E, 0x87, 1);
    }
    // Register 0x07 holds the selected logical device, which later Read and Write calls address.
    // Like them, this has no effect outside configuration mode.
    void Select(uint8_t device) {
        GetMachine().PortOut(0x2E, 0x07, 1);
        GetMachine().PortOut(0x2F, device, 1);
    }
    uint8_t Read(uint8_t reg) {
        GetMachine().PortOut(0x2E, reg, 1);
        return static_cast<uint8_t>(GetMachine().PortIn(0x2F, 1));
    }
    void Write(uint8_t reg, uint8_t value) {
        GetMachine().PortOut(0x2E, reg, 1);
        GetMachine().PortOut(0x2F, value, 1);
    }
};

TEST_F(SuperIoTest, ConfigurationModeNeedsTheKeyTwiceAndEndsWithAA) {
    // SetReg and Reg bypass the ports, so the test can plant and check values while the port
    // interface is closed.
    Chip().SetReg(0x08, 0xF6, 0x12);
    Select(0x08);
    EXPECT_EQ(Read(0xF6), 0xFF);  // not in configuration mode: reads float, writes vanish
    Write(0xF6, 0x34);
    EXPECT_EQ(Chip().Reg(0x08, 0xF6), 0x12);
    GetMachine().PortOut(0x2E, 0x87, 1);
    GetMachine().PortOut(0x2E, 0x07, 1);  // the key must come twice in a row
    GetMachine().PortOut(0x2E, 0x87, 1);
    EXPECT_FALSE(Chip().InConfigMode());
    Enter();
    ASSERT_TRUE(Chip().InConfigMode());
    Select(0x08);
    // Reading the selector back shows that this Select took effect, unlike the one sent before the
    // key.
    EXPECT_EQ(Read(0x07), 0x08);
    EXPECT_EQ(Read(0xF6), 0x12);
    Write(0xF6, 0x34);
    EXPECT_EQ(Chip().Reg(0x08, 0xF6), 0x34);
    GetMachine().PortOut(0x2E, 0xAA, 1);
    EXPECT_FALSE(Chip().InConfigMode());
}

TEST_F(SuperIoTest, LogicalDevicesKeepTheirOwnRegistersAndShareTheGlobalOnes) {
    Enter();
    Select(0x08);
    Write(0x30, 0x01);
    Write(0x26, 0x5A);  // global
    Select(0x0B);
    Write(0x30, 0x02);
    // 0x26 was written with device 0x08 selected and is read here through 0x0B, whereas 0x30 keeps
    // one value per device.
    EXPECT_EQ(Read(0x26), 0x5A);
    EXPECT_EQ(Chip().Reg(0x08, 0x30), 0x01);
    EXPECT_EQ(Chip().Reg(0x0B, 0x30), 0x02);
}

TEST_F(SuperIoTest, WatchdogCountsDownOnTheClockAndReportsItsTimeOut) {
    Chip().SetReg(0x08, 0x30, 0x01);
    Chip().SetReg(0x08, 0xF6, 3);
    EXPECT_TRUE(Chip().WatchdogRunning());
    // The clock advances in milliseconds and the count drops once per whole second: 2500 passes
    // two of them, so 3 becomes 1. The next 1000 reach 3500 in total, past the third second, and
    // the count expires at 0.
    GetMachine().Clock().Advance(2500);
    EXPECT_EQ(Chip().WatchdogCount(), 1);
    EXPECT_FALSE(Chip().WatchdogTimedOut());
    GetMachine().Clock().Advance(1000);
    EXPECT_EQ(Chip().WatchdogCount(), 0);
    EXPECT_TRUE(Chip().WatchdogTimedOut());
    EXPECT_EQ(Chip().WatchdogExpiries(), 1);
    // Minutes when F5 bit 3 is set; a deactivated device does not count.
    Chip().SetReg(0x08, 0xF5, 0x08);
    Chip().SetReg(0x08, 0xF6, 1);
    // One second short of a minute, so a count in minutes has not moved yet; in seconds it would
    // have run out.
    GetMachine().Clock().Advance(59000);
    EXPECT_EQ(Chip().WatchdogCount(), 1);
    Chip().SetReg(0x08, 0x30, 0x00);
    GetMachine().Clock().Advance(120000);
    EXPECT_EQ(Chip().WatchdogCount(), 1);
    // The status bit is cleared by writing it as 0.
    Enter();
    Select(0x08);
    // Reads the register first so that only bit 4, the time-out status, is written as 0 and the
    // other bits go back as they were.
    Write(0xF7, static_cast<uint8_t>(Read(0xF7) & ~0x10));
    EXPECT_FALSE(Chip().WatchdogTimedOut());
}

}  // namespace
