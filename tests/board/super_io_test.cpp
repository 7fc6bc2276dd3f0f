// The Super I/O chip's configuration interface and its watchdog.
#include "board/devices/super_io.h"

#include "board/devices/super_io_part.h"
#include "support/board_fixture.h"

namespace {

class SuperIoTest : public bsp_test::BoardTest {
  protected:
    board::SuperIo& chip() { return *board::SuperIoPart::of(board()); }
    void enter() {
        machine().portOut(0x2E, 0x87, 1);
        machine().portOut(0x2E, 0x87, 1);
    }
    void select(uint8_t device) {
        machine().portOut(0x2E, 0x07, 1);
        machine().portOut(0x2F, device, 1);
    }
    uint8_t read(uint8_t reg) {
        machine().portOut(0x2E, reg, 1);
        return static_cast<uint8_t>(machine().portIn(0x2F, 1));
    }
    void write(uint8_t reg, uint8_t value) {
        machine().portOut(0x2E, reg, 1);
        machine().portOut(0x2F, value, 1);
    }
};

TEST_F(SuperIoTest, ConfigurationModeNeedsTheKeyTwiceAndEndsWithAA) {
    chip().setReg(0x08, 0xF6, 0x12);
    select(0x08);
    EXPECT_EQ(read(0xF6), 0xFF);  // not in configuration mode: reads float, writes vanish
    write(0xF6, 0x34);
    EXPECT_EQ(chip().reg(0x08, 0xF6), 0x12);
    machine().portOut(0x2E, 0x87, 1);
    machine().portOut(0x2E, 0x07, 1);  // the key must come twice in a row
    machine().portOut(0x2E, 0x87, 1);
    EXPECT_FALSE(chip().inConfigMode());
    enter();
    ASSERT_TRUE(chip().inConfigMode());
    select(0x08);
    EXPECT_EQ(read(0x07), 0x08);
    EXPECT_EQ(read(0xF6), 0x12);
    write(0xF6, 0x34);
    EXPECT_EQ(chip().reg(0x08, 0xF6), 0x34);
    machine().portOut(0x2E, 0xAA, 1);
    EXPECT_FALSE(chip().inConfigMode());
}

TEST_F(SuperIoTest, LogicalDevicesKeepTheirOwnRegistersAndShareTheGlobalOnes) {
    enter();
    select(0x08);
    write(0x30, 0x01);
    write(0x26, 0x5A);  // global
    select(0x0B);
    write(0x30, 0x02);
    EXPECT_EQ(read(0x26), 0x5A);
    EXPECT_EQ(chip().reg(0x08, 0x30), 0x01);
    EXPECT_EQ(chip().reg(0x0B, 0x30), 0x02);
}

TEST_F(SuperIoTest, WatchdogCountsDownOnTheClockAndReportsItsTimeOut) {
    chip().setReg(0x08, 0x30, 0x01);
    chip().setReg(0x08, 0xF6, 3);
    EXPECT_TRUE(chip().watchdogRunning());
    machine().clock().advance(2500);
    EXPECT_EQ(chip().watchdogCount(), 1);
    EXPECT_FALSE(chip().watchdogTimedOut());
    machine().clock().advance(1000);
    EXPECT_EQ(chip().watchdogCount(), 0);
    EXPECT_TRUE(chip().watchdogTimedOut());
    EXPECT_EQ(chip().watchdogExpiries(), 1);
    // Minutes when F5 bit 3 is set; a deactivated device does not count.
    chip().setReg(0x08, 0xF5, 0x08);
    chip().setReg(0x08, 0xF6, 1);
    machine().clock().advance(59000);
    EXPECT_EQ(chip().watchdogCount(), 1);
    chip().setReg(0x08, 0x30, 0x00);
    machine().clock().advance(120000);
    EXPECT_EQ(chip().watchdogCount(), 1);
    // The status bit is cleared by writing it as 0.
    enter();
    select(0x08);
    write(0xF7, static_cast<uint8_t>(read(0xF7) & ~0x10));
    EXPECT_FALSE(chip().watchdogTimedOut());
}

}  // namespace
