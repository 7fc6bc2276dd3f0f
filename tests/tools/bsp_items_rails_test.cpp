// bsp items on the board rails: a set of a VRM voltage, a regulator rail and a GPIO rail
// changes the register or pad the board state holds, and a later command sees it.
#include <sstream>
#include <string>
#include <vector>

#include "board/profile/board.h"
#include "board/profile/pch_gpio_part.h"
#include "board/profile/smbus_part.h"
#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

using bsp_test::Row;
using bsp_test::RunTool;
using bsp_test::ToolRun;

using BspItemsRails = bsp_test::BoardToolTest;

TEST_F(BspItemsRails, ListShowsTheRailsOfTheDefaultBoard) {
    const ToolRun r = Bsp({"items", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::pair<const char*, const char*> rails[] = {
        {"0x03020027", "0x82"}, {"0x0302001B", "0x28"}, {"0x03020034", "0x1E"},
        {"0x03020035", "0x0"},  {"0x03020036", "0x19"}, {"0x03020037", "0x0"},
        {"0x03020038", "0x0"},  {"0x03020039", "0x0"},  {"0x03020061", "0x7F"}};
    for (const auto& [id, value] : rails) {
        const std::string row = Row(r.out, id);
        EXPECT_NE(row.find(std::string(" ") + value + " "), std::string::npos) << id << "\n"
                                                                                 << r.out;
        EXPECT_NE(row.find(" ok "), std::string::npos) << row;
    }
}

TEST_F(BspItemsRails, SetsLandOnTheBoardAndALaterCommandReadsThem) {
    for (const auto& [id, value] : std::vector<std::pair<std::string, std::string>>{
             {"0x03020027", "200"}, {"0x0302001B", "45"}, {"0x03020039", "1"}}) {
        const ToolRun set = Bsp({"items", "set", id, value});
        ASSERT_EQ(set.exitCode, 0) << id << "\n" << set.out << set.err;
    }
    // Refused, by the tool or the item, and the regulator keeps the raise set before.
    const ToolRun refused = Bsp({"items", "set", "0x0302001B", "170"});
    EXPECT_NE(refused.exitCode, 0) << refused.out;

    std::string error;
    {
        auto b = board::Board::Open(GetState(), error);
        ASSERT_NE(b, nullptr) << error;
        board::SmbusPart& smbus = *board::SmbusPart::Of(*b);
        EXPECT_EQ(smbus.Vrm().Reg(0x14), 0xFF);
        EXPECT_EQ(smbus.Vrm().Reg(0x07), 0x10);
        EXPECT_EQ(smbus.Rails().Reg(3), 0x05);
        const uint32_t dw0 =
            board::PchGpioPart::Of(*b)->Pads().Dw0(board::pch::Pad::FromId(0x08110015));
        EXPECT_EQ(dw0 & 0x301, 0x201u);
    }
    for (const auto& [id, value] : std::vector<std::pair<std::string, std::string>>{
             {"0x03020027", "0xC8"}, {"0x0302001B", "0x2D"}, {"0x03020039", "0x1"}}) {
        const ToolRun get = Bsp({"items", "get", id});
        ASSERT_EQ(get.exitCode, 0) << get.err;
        EXPECT_NE(Row(get.out, id).find(" " + value + " "), std::string::npos) << get.out;
    }
}

}  // namespace
