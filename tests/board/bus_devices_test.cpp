// The board's bus devices keep their state in the board state directory: the Super I/O chip
// with its pins and hardware monitor, the SMBus regulators and faults, the chipset pads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "board/profile/board.h"
#include "board/profile/pch_gpio_part.h"
#include "board/profile/smbus_part.h"
#include "board/profile/super_io_part.h"
#include "support/board_fixture.h"

namespace {

using board::Board;
namespace fs = std::filesystem;

// Each test changes a device, saves, lets the board go out of scope and opens a new one on the
// same directory, so what it then reads can only have come through the saved state.
class BusDeviceState : public ::testing::Test {
  protected:
    std::unique_ptr<Board> Open() {
        std::string error;
        auto b = Board::Open(dir_, error);
        // An ASSERT macro needs a void function, so a failed open is only recorded here and the
        // null pointer still reaches the test.
        EXPECT_NE(b, nullptr) << error;
        return b;
    }
    void Save(Board& b) {
        std::string error;
        ASSERT_TRUE(b.Save(error)) << error;
    }

    // Declared before dir_, whose initializer uses it.
    bsp_test::TempDir tmp_;
    fs::path dir_ = tmp_.Path() / "board";
};

TEST_F(BusDeviceState, SuperIoRegistersPinLevelsMonitorAndPresenceSurvive) {
    {
        auto b = Open();
        board::SuperIoPart& sio = *board::SuperIoPart::PartOf(*b);
        // 0xF7 has only bit 3 clear and 0x08 only bit 3 set; after the reload pin 23 must read as
        // an output that is high.
        sio.Chip().SetReg(0x09, 0xE0, 0xF7);
        sio.Chip().SetReg(0x09, 0xE1, 0x08);
        sio.Chip().SetExternalLevel(50, true);
        sio.Monitor().SetReg(1, 0x20, 0x2D);
        sio.Monitor().SetBankSelect(0x93);
        sio.Monitor().SetReading(0x71, 0x1C);  // a temperature (fan speeds follow the fans)
        Save(*b);
    }
    {
        auto b = Open();
        board::SuperIoPart& sio = *board::SuperIoPart::PartOf(*b);
        EXPECT_TRUE(sio.Chip().PinLevel(23));
        EXPECT_FALSE(sio.Chip().PinIsInput(23));
        EXPECT_TRUE(sio.Chip().PinLevel(50));
        EXPECT_EQ(sio.Monitor().Reg(1, 0x20), 0x2D);
        EXPECT_EQ(sio.Monitor().BankSelect(), 0x93);
        EXPECT_EQ(sio.Monitor().Reading(0x71), 0x1C);
        // Absence is saved from the second board, so the third one shows that it survives as well.
        sio.SetPresent(false);
        Save(*b);
    }
    auto b = Open();
    b->Install();
    EXPECT_EQ(b->GetMachine().PortIn(0x296, 1), 0xFFu);  // still absent
    // Writing 0x87 twice is the usual key into a Super I/O chip's configuration mode; an absent
    // chip must not react to it.
    b->GetMachine().PortOut(0x2E, 0x87, 1);
    b->GetMachine().PortOut(0x2E, 0x87, 1);
    EXPECT_FALSE(board::SuperIoPart::Of(*b)->InConfigMode());
}

TEST_F(BusDeviceState, RegulatorRegistersAndBusFaultsSurvive) {
    {
        auto b = Open();
        board::SmbusPart& smbus = *board::SmbusPart::Of(*b);
        EXPECT_EQ(smbus.Vrm().Reg(0x14), 0xC9);  // the board as shipped
        smbus.Vrm().SetReg(0x14, 0xFF);
        smbus.Rails().SetReg(3, 0x8A);
        smbus.Controller().SetFault(board::SmbusFault::kBlockCount);
        // 40 is more than the 32 bytes of a classic SMBus block, a count no well-behaved device
        // would answer.
        smbus.Controller().SetBlockCountAnswer(40);
        smbus.SetPresent(false);
        Save(*b);
    }
    auto b = Open();
    board::SmbusPart& smbus = *board::SmbusPart::Of(*b);
    EXPECT_EQ(smbus.Vrm().Reg(0x14), 0xFF);
    EXPECT_EQ(smbus.Rails().Reg(3), 0x8A);
    EXPECT_EQ(smbus.Controller().Fault(), board::SmbusFault::kBlockCount);
    EXPECT_EQ(smbus.Controller().BlockCountAnswer(), 40);
    EXPECT_FALSE(smbus.Controller().Present());
    // Offset 0x20 is the controller's I/O base register. It reads 0 while the part is absent and
    // 0xEFA1 once present: base 0xEFA0 plus bit 0, which marks I/O space. The change shows at
    // once, without a reopen.
    EXPECT_EQ(b->Pci().Find(0, 31, 4)->Read16(0x20), 0u);
    smbus.SetPresent(true);
    EXPECT_EQ(b->Pci().Find(0, 31, 4)->Read16(0x20), 0xEFA1u);
}

TEST_F(BusDeviceState, PadRegistersAndOutsideLevelsSurvive) {
    const board::pch::Pad rail = board::pch::Pad::FromId(0x08110015);
    const board::pch::Pad sense = board::pch::Pad::FromId(0x08070011);
    {
        auto b = Open();
        board::PchGpioPads& pads = board::PchGpioPart::Of(*b)->Pads();
        // The level starts high, so the low level found after the reload must be the saved one.
        EXPECT_TRUE(pads.ExternalLevel(sense));
        pads.SetDw0(rail, 0x0201);
        pads.SetExternalLevel(sense, false);
        Save(*b);
    }
    auto b = Open();
    board::PchGpioPads& pads = board::PchGpioPart::Of(*b)->Pads();
    EXPECT_EQ(pads.Dw0(rail) & 0xFFFF, 0x0201u);
    EXPECT_FALSE(pads.ExternalLevel(sense));
    // Bit 1 of the pad's register reflects the outside level, so it must read 0 here.
    EXPECT_EQ(pads.Dw0(sense) & 0x2, 0u);
}

TEST_F(BusDeviceState, ADamagedDeviceFileIsAnErrorNamingThePart) {
    {
        auto b = Open();
        Save(*b);
    }
    for (const char* part : {"smbus", "super-io", "pch-gpio"}) {
        SCOPED_TRACE(part);
        const fs::path file = dir_ / (std::string(part) + ".bin");
        const auto size = fs::file_size(file);
        // One missing byte is enough for the open to fail, and the message must name the part
        // whose file was cut.
        fs::resize_file(file, size - 1);
        std::string error;
        EXPECT_EQ(Board::Open(dir_, error), nullptr);
        EXPECT_NE(error.find(std::string("part \"") + part + "\""), std::string::npos) << error;
        // Puts the length back before the next part's file is cut; the byte this adds is zero.
        fs::resize_file(file, size);
    }
}

}  // namespace
