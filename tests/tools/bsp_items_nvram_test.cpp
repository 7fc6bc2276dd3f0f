// bsp items and bsp nvram meet in the board's flash: a stored setting written through the
// mailbox is an NVAR record of the firmware's NVRAM store in the board state's flash image.

#include <filesystem>
#include <string>

#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

class BspItemsNvram : public ::testing::Test {
  protected:
    void SetUp() override {
        BSP_NEEDS_COMPANION();
    }
    int Bsp(const std::string& args, std::string* out) { return bsp_test::RunBspLine(args, out); }
    std::string GetBoard() const { return "'" + (dir_.Path() / "state").string() + "'"; }
    std::string Flash() const { return "'" + (dir_.Path() / "state" / "flash.bin").string() + "'"; }

    bsp_test::TempDir dir_;
};

TEST_F(BspItemsNvram, FastBootIsByteTwoOfSetupInTheFlashStore) {
    std::string out;
    ASSERT_EQ(Bsp("items set 0x10080003 1 --store --board " + GetBoard(), &out), 0) << out;
    ASSERT_EQ(Bsp("nvram get " + Flash() + " Setup --guid EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", &out), 0)
        << out;
    EXPECT_NE(out.find("Attributes:\n\tNon-Volatile\n\tBoot Service Access\n\tRuntime Service "
                       "Access\nValue:\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n00001000\n"), std::string::npos) << "4096 bytes: " << out;
    EXPECT_NE(out.find("00000000  00 00 01 00"), std::string::npos) << out;
    ASSERT_EQ(Bsp("nvram list " + Flash(), &out), 0) << out;
    EXPECT_NE(out.find("CpuSetup"), std::string::npos) << out;
}

}  // namespace
