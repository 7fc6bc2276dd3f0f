// bsp board as a table of invocations: the world's values as numbers in JSON, changes that a
// later command sees, and refusals that change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using bsp_test::RunTool;
using bsp_test::ToolRun;

TEST(BspBoardWorld, ValuesAreNumbersAndChangesPersist) {
    bsp_test::TempDir dir;
    const fs::path state = dir.Path() / "state";
    // Each call is a process of its own, so the state directory added here is the only thing that
    // carries a value from one command to the next.
    auto run = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--board", state.string()});
        return RunTool(BSP_TOOL_PATH, all, dir.Path());
    };
    bsp_test::CheckInvocations(
        run,
        {
            {{"board", "set", "temprature.cpu", "1"},
             2,
             {},
             {"bsp board: unknown setting 'temprature.cpu' (did you mean 'temperature.cpu'?)\n"}},
        });
    // The check has to stand before the next table, whose commands use the same directory.
    EXPECT_FALSE(fs::exists(state)) << "an unknown setting is refused before the board is opened";
    // The rows run in order and build on each other: 300 is refused with exit code 1 (a known name
    // with a bad value, where the misspelled name above gave 2), -5 is stored, both forms of show
    // read it back, and reset comes last.
    bsp_test::CheckInvocations(
        run, {
                 {{"board", "set", "temperature.cpu", "300"},
                  1,
                  {},
                  {"bsp board: temperature.cpu: '300' is not a number from -128 to 127\n"}},
                 {{"board", "set", "temperature.cpu", "-5", "fault.smbus", "nack", "--json"},
                  0,
                  {},
                  {},
                  {},
                  {{"/action", "set"},
                   {"/settings/0/name", "temperature.cpu"},
                   // Numbers as numbers, signed; words as words.
                   {"/settings/0/value", -5},
                   {"/settings/1/value", "nack"}}},
                 {{"board", "show"},
                  0,
                  {"temperature.cpu         -5 ", "fault.smbus             nack "}},
                 {{"board", "show", "--json"},
                  0,
                  {},
                  {},
                  {},
                  {{"/settings/0/name", "temperature.cpu"},
                   {"/settings/0/value", -5},
                   {"/settings/3/name", "fan.cpu"},
                   {"/settings/3/value", 2200}}},
                 {{"board", "reset"}, 0, {"board reset: the next command boots it from flash\n"}},
             });
    // Read again after the reset, so the loop below checks the types of the values on a freshly
    // reset board.
    const ToolRun shown = run({"board", "show", "--json"});
    const nlohmann::json settings = nlohmann::json::parse(shown.out)["settings"];
    for (const auto& s : settings) {
        SCOPED_TRACE(s.dump());
        const std::string name = s["name"];
        // The kind is the text before the first dot, so "fan.cpu" gives "fan".
        const std::string kind = name.substr(0, name.find('.'));
        const bool number = kind == "temperature" || kind == "fan" || kind == "voltage";
        // Compared both ways: a word setting that turned into a number fails just as a number sent
        // as a string does.
        EXPECT_EQ(s["value"].is_number_integer(), number);
        EXPECT_EQ(s.contains("now"), kind == "fan");
    }
}

}  // namespace
