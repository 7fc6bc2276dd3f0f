// bsp items against the firmware's variables: a set goes through the mailbox into the
// firmware's store in the board state directory, and the next command reads it back.

#include <filesystem>
#include <string>
#include <vector>

#include "board/firmware/platform_firmware.h"
#include "board/firmware/setup_variables.h"
#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

class BspItemsFirmware : public ::testing::Test {
  protected:
    void SetUp() override {
        BSP_NEEDS_COMPANION();
    }
    // Runs bsp with the test's board directory; returns the exit code, output in *out.
    int Bsp(const std::string& args, std::string* out) {
        return bsp_test::RunBspLine(args + " --board " + bsp_test::Quote(GetState().string()), out);
    }
    fs::path GetState() const { return dir_.Path() / "state"; }
    // A variable as the firmware keeps it in the board state directory.
    std::vector<uint8_t> Stored(const std::u16string& name, const char* guid) {
        std::string error;
        auto b = board::Board::Open(GetState(), error);
        EXPECT_TRUE(b) << error;
        if (!b) return {};
        // Through the firmware's variable interface, whichever store serves it.
        std::vector<uint8_t> data;
        board::PlatformFirmware::Of(*b)->Variables().GetVariable(name, *board::Guid::Parse(guid),
                                                                 nullptr, &data);
        return data;
    }

    bsp_test::TempDir dir_;
};

TEST_F(BspItemsFirmware, FastBootLandsInByteTwoOfSetupAndIsReadBack) {
    std::string out;
    ASSERT_EQ(Bsp("items set 0x10080003 1 --store", &out), 0) << out;
    const std::vector<uint8_t> setup = Stored(u"Setup", board::kSetupGuidText);
    ASSERT_GT(setup.size(), 0xD16u);
    EXPECT_EQ(setup[0x02], 1);
    EXPECT_EQ(setup[0x03], 0);

    ASSERT_EQ(Bsp("items get 0x10080003", &out), 0) << out;
    EXPECT_NE(out.find("Auto"), std::string::npos) << out;
    ASSERT_EQ(Bsp("items set 0x10080003 0 --store", &out), 0) << out;
    EXPECT_EQ(Stored(u"Setup", board::kSetupGuidText)[0x02], 0);
}

TEST_F(BspItemsFirmware, EnterSetupAsksForTheSetupScreenAndTheListNamesTheOptions) {
    std::string out;
    ASSERT_EQ(Bsp("items set 0x10070002 0", &out), 0) << out;
    EXPECT_EQ(Stored(u"OsIndications", board::kGlobalVariableGuidText).at(0) & 1, 1);

    ASSERT_EQ(Bsp("items list", &out), 0) << out;
    for (const char* text : {"Fast Boot", "Disabled", "Boot mode afer G3", "Normal Boot",
                             "VYRA WDL", "RGB LED S0 Switch", "RGB LED S5 Switch"}) {
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    }
}

}  // namespace
