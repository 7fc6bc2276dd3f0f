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
        if (!bsp_test::CompanionBuilt()) GTEST_SKIP() << "the x86 tree is not built";
    }
    int bsp(const std::string& args, std::string* out) { return bsp_test::RunBspLine(args, out); }
    std::string board() const { return "'" + (dir_.path() / "state").string() + "'"; }
    std::string flash() const { return "'" + (dir_.path() / "state" / "flash.bin").string() + "'"; }

    bsp_test::TempDir dir_;
};

TEST_F(BspItemsNvram, FastBootIsByteTwoOfSetupInTheFlashStore) {
    std::string out;
    ASSERT_EQ(bsp("items set 0x10080003 1 --store --board " + board(), &out), 0) << out;
    ASSERT_EQ(bsp("nvram get " + flash() + " Setup EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", &out), 0)
        << out;
    EXPECT_NE(out.find("attributes 0x07, 4096 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("00000000  00 00 01 00"), std::string::npos) << out;
    ASSERT_EQ(bsp("nvram list " + flash(), &out), 0) << out;
    EXPECT_NE(out.find("CpuSetup"), std::string::npos) << out;
}

}  // namespace
