// bsp board and bsp sensors end to end: a change to the simulated world is kept in the board
// state directory and seen by the readings and items of later commands.
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

using bsp_test::Has;
using bsp_test::RunTool;
using bsp_test::ToolRun;

using BspBoardSensors = bsp_test::BoardToolTest;

TEST_F(BspBoardSensors, WorldChangesReachTheReadingsOfLaterCommands) {
    // Chassis fan 2 follows the board temperature: at 80 degrees it runs at its rated speed
    // once it has spun up.
    ASSERT_EQ(Bsp({"board", "set", "temperature.cpu", "-25", "temperature.board", "80",
                   "fan.chassis2", "1234"})
                  .exitCode,
              0);
    ASSERT_EQ(Bsp({"board", "advance", "10"}).exitCode, 0);
    const ToolRun shown = Bsp({"board", "show"});
    EXPECT_TRUE(Has(shown.out, "temperature.cpu         -25 ")) << shown.out;

    const ToolRun sensors = Bsp({"sensors"});
    ASSERT_EQ(sensors.exitCode, 0) << sensors.err;
    EXPECT_TRUE(Has(sensors.out, "CPU                -25.0 °C")) << sensors.out;
    EXPECT_TRUE(Has(sensors.out, "Chassis Fan 2      1234 rpm")) << sensors.out;
    EXPECT_TRUE(Has(sensors.out, "+12V               12.000 V")) << sensors.out;
    // Fan headers: stored control, the mode the header runs in, the controller's sources.
    EXPECT_TRUE(Has(sensors.out, "CPU Fan            auto         PWM    CPU\n")) << sensors.out;
    EXPECT_TRUE(Has(sensors.out, "SYS Fan            auto         PWM    MotherBoard\n"))
        << sensors.out;

    const ToolRun item = Bsp({"items", "get", "0x06040083"});
    ASSERT_EQ(item.exitCode, 0) << item.err;
    EXPECT_TRUE(Has(item.out, "0x4D2")) << item.out;  // 1234 rpm

    const ToolRun json = Bsp({"sensors", "--json"});
    EXPECT_TRUE(Has(json.out, R"({"high":105.0,"kind":"reading","low":35.0,"name":"CPU","ok":true,"unit":"celsius","value":-25.0})"))
        << json.out;
}

TEST_F(BspBoardSensors, FaultSwitchesPersistAndTheReadingsSayNoAnswer) {
    ASSERT_EQ(Bsp({"board", "set", "fault.global-lock", "on"}).exitCode, 0);
    const ToolRun held = Bsp({"sensors"});
    EXPECT_EQ(held.exitCode, 0);
    EXPECT_TRUE(Has(held.out, "CPU                no answer")) << held.out;
    EXPECT_EQ(Bsp({"items", "get", "0x06030012"}).exitCode, 3);

    ASSERT_EQ(Bsp({"board", "set", "fault.global-lock", "off"}).exitCode, 0);
    EXPECT_EQ(Bsp({"items", "get", "0x06030012"}).exitCode, 0);
}

TEST_F(BspBoardSensors, RefusedSettingsNameTheirValuesAndChangeNothing) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{"board", "set", "fault.smbus", "bogus"}, 1, "is not one of: none nack"},
        {{"board", "set", "temperature.cpu", "300"}, 1, "is not a number from -128 to 127"},
        {{"board", "set", "no.such", "1"}, 2, "unknown setting 'no.such'"},
        {{"board", "set", "fan.cpu"}, 2, "set takes NAME VALUE pairs"},
        {{"board", "advance", "0"}, 2, "advance takes 0.001 to 86400 seconds, not '0'"},
        {{"board", "advance", "1.2345"}, 2, "advance takes 0.001 to 86400 seconds"},
        {{"board", "advance"}, 2, "missing SECONDS"},
        {{"sensors", "--count", "2"}, 2, "--count goes with --watch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2 < c.args.size() ? 2 : 1]);
        const ToolRun run = Bsp(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
    }
    EXPECT_TRUE(Has(Bsp({"board", "show"}).out, "temperature.cpu         42 "));
}

TEST_F(BspBoardSensors, WatchPrintsOneViewPerIntervalWhenNotOnATerminal) {
    const ToolRun run = Bsp({"sensors", "--watch", "1", "--count", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    size_t views = 0;
    for (size_t at = run.out.find("SENSOR "); at != std::string::npos;
         at = run.out.find("SENSOR ", at + 1))
        ++views;
    EXPECT_EQ(views, 2u);
    EXPECT_FALSE(Has(run.out, "\x1b[H")) << "no terminal control codes into a file";
}

}  // namespace
