// bsp board and bsp sensors end to end: a change to the simulated world is kept in the board
// state directory and seen by the readings and items of later commands; the readings come
// with their limits and alarms, in the table, in sensors -u's raw form and as sensors -j's
// JSON document.
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "board/machine/port_bus.h"
#include "board/profile/board.h"
#include "table_cells.h"
#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

using bsp_test::Has;
using bsp_test::Invocation;
using bsp_test::ToolRun;

class BspBoardSensors : public bsp_test::BoardToolTest {
  protected:
    void Expect(const std::vector<Invocation>& table) {
        bsp_test::CheckInvocations(bsp_test::WithCells([this](const std::vector<std::string>& a) { return Bsp(a); }), table);
    }
};

TEST_F(BspBoardSensors, ReadingsComeWithTheirLimitsAndAlarms) {
    Expect({
        {{"sensors"}, 0,
         {"SENSOR | VALUE | MIN | MAX | DUTY",
          // A temperature's range floor is where a gauge starts, not a limit: only its top is.
          "CPU | 42.0 °C | - | 105.0 °C | -\n",
          "MotherBoard | 33.0 °C | - | 90.0 °C | -\n",
          // A fan's minimum is the firmware's low-speed limit (300 rpm), not its range's floor.
          "CPU Fan | ", "Chassis Fan 2 | 0 rpm | 300 rpm | - | ", " % | ALARM\nChassis Fan 3 | ",
          "+12V | 12.000 V | 10.800 V | 13.200 V | -\n",
          "FAN HEADER | CONTROL | MODE | SOURCE\nCPU Fan | Auto | PWM | CPU\nSYS Fan | Auto | PWM | MotherBoard"}, {}},
        {{"sensors", "-u"}, 0,
         {"bsp_superio-isa-0290\nAdapter: ISA adapter\nCPU:\n | temp1_input: 42.000\n"
          " | temp1_max: 105.000\n | temp1_alarm: 0.000\n",
          "MotherBoard:\n | temp3_input: 33.000\n | temp3_max: 90.000\n | temp3_alarm: 0.000",
          "CPU Fan:\n | fan1_input: ", "\n | fan1_min: 300.000\n | fan1_alarm: ",
          "+12V:\n | in2_input: 12.000\n | in2_min: 10.800\n | in2_max: 13.200\n | in2_alarm: 0.000"}, {}},
        {{"sensors", "-u", "-j"}, 2, {}, {"-u and -j are two forms of the output: choose one"}},
        {{"sensors", "--count", "2"}, 2, {}, {"--count goes with --watch"}},
        {{"sensors", "--watch", "0"}, 2, {}, {"the interval is 0.1 to 3600 seconds, not 0"}},
        {{"sensors", "--watch", "0.05"}, 2, {}, {"the interval is 0.1 to 3600 seconds, not 0.05"}},
    });
}

TEST_F(BspBoardSensors, JsonIsOneDocumentShapedAsTheSensorsTools) {
    const ToolRun r = Bsp({"sensors", "-j"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << r.out;
    ASSERT_EQ(doc.size(), 1u) << "one chip";
    const nlohmann::json& chip = doc["bsp_superio-isa-0290"];
    EXPECT_EQ(chip["Adapter"], "ISA adapter");
    EXPECT_EQ(chip["CPU"], nlohmann::json::parse(R"({"temp1_input":42,"temp1_max":105,"temp1_alarm":0})"));
    EXPECT_EQ(chip["MotherBoard"]["temp3_alarm"], 0);
    EXPECT_EQ(chip["Chassis Fan 2"]["fan3_alarm"], 1) << "an empty header under its minimum";
    EXPECT_EQ(chip["Chassis Fan 1"]["fan2_min"], 300);
    EXPECT_EQ(chip["+3.3V"], nlohmann::json::parse(R"({"in4_input":3.296,"in4_min":2.97,"in4_max":3.63,"in4_alarm":0})"));
    EXPECT_EQ(chip["fan_headers"][0]["source"], "CPU");
    // --json is the same document.
    EXPECT_EQ(Bsp({"sensors", "--json"}).out, r.out);
}

TEST_F(BspBoardSensors, WorldChangesReachTheReadingsOfLaterCommands) {
    // Chassis fan 2 follows the board temperature: at 80 degrees it runs at its rated speed
    // once it has spun up.
    ASSERT_EQ(Bsp({"board", "set", "temperature.cpu", "110", "temperature.package", "-25",
                   "temperature.board", "80", "fan.chassis2", "1234"})
                  .exitCode,
              0);
    ASSERT_EQ(Bsp({"board", "advance", "10"}).exitCode, 0);
    EXPECT_TRUE(Has(Bsp({"board", "show"}).out, "temperature.package     -25 "));
    Expect({
        {{"sensors"}, 0,
         {"CPU | 110.0 °C | - | 105.0 °C | - | ALARM", "CPU Package | -25.0 °C | - | 180.0 °C | -\n",
          "Chassis Fan 2 | 1234 rpm | 300 rpm | - | "}, {}},
        {{"items", "get", "0x06040083"}, 0, {"0x06040083 | Chassis Fan 2 | 1234 rpm | 0x4D2 | ok"}, {}},
    });
}

TEST_F(BspBoardSensors, FansShowTheModeSourcesDutyAndCurveTheControllerHolds) {
    {
        // Programmed through the chip's ports as a driver would: the SYS header's output on a
        // set duty of 128, and a curve.
        std::string error;
        auto b = board::Board::Open(GetState(), error);
        ASSERT_TRUE(b) << error;
        board::PortBus& ports = b->GetMachine().Ports();
        auto write = [&](uint8_t reg, uint8_t value) {
            constexpr uint16_t kIndex = 0x295, kData = 0x296;
            ports.Write(kIndex, 0x4E, 1);
            ports.Write(kData, 0x80 | 0x01, 1);  // the SYS fan's bank
            ports.Write(kIndex, reg, 1);
            ports.Write(kData, value, 1);
        };
        write(0x01, 0x00);  // manual
        write(0x03, 128);
        const uint8_t curve[] = {30, 40, 60, 80, 51, 102, 179, 255};
        for (uint8_t i = 0; i < 8; ++i) write(0x04 + i, curve[i]);
        ASSERT_TRUE(b->Save(error)) << error;
    }
    const std::string sys = "SYS Fan | Auto | PWM | MotherBoard | manual | 50 % | 30 °C: 20 %, 40 °C: 40 %, 60 °C: 70 %, 80 °C: 100 %";
    Expect({
        {{"fans"}, 0, {"FAN HEADER | CONTROL | MODE | SOURCE | FOLLOWS | DUTY | CURVE", sys}, {}, {"SENSOR"}},
        {{"sensors", "--curves"}, 0, {sys}, {}, {"SENSOR"}},
        {{"sensors"}, 0, {"Chassis Fan 1 | ", " | 300 rpm | - | 50 %\n"}, {}},
        {{"fans", "--json"}, 0, {}, {},  {},
         {{"/bsp_superio-isa-0290/fan_headers/1/name", "SYS Fan"},
          {"/bsp_superio-isa-0290/fan_headers/1/follows", "manual"},
          {"/bsp_superio-isa-0290/fan_headers/1/duty_percent", 50},
          {"/bsp_superio-isa-0290/fan_headers/1/curve/0", {{"celsius", 30}, {"duty_percent", 20}}},
          {"/bsp_superio-isa-0290/fan_headers/1/curve/3", {{"celsius", 80}, {"duty_percent", 100}}}}},
        {{"sensors", "-j"}, 0, {}, {}, {}, {{"/bsp_superio-isa-0290/Chassis Fan 1/fan2_duty", 50}}},
    });
}

TEST_F(BspBoardSensors, ReadingsThatDoNotAnswerAndAChipThatDoesNotAnswerAreSaid) {
    ASSERT_EQ(Bsp({"board", "set", "fault.global-lock", "on"}).exitCode, 0);
    Expect({
        {{"sensors"}, 1, {"CPU | no answer | - | 105.0 °C", "+12V | no answer |"}, {"bsp sensors: no reading answered"}},
        {{"sensors", "-j"}, 1, {R"("CPU":{"temp1_max":105,"temp1_alarm":0})"}, {"no reading answered"}},
        {{"items", "get", "0x06030012"}, 3, {"0x06030012 | CPU | - | - | no answer"}, {}},
    });
    ASSERT_EQ(Bsp({"board", "set", "fault.global-lock", "off", "fault.super-io", "absent"}).exitCode, 0);
    Expect({{{"sensors"}, 0, {"CPU Fan | Auto | PWM | no answer from the Super I/O chip"}, {}}});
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
        {{"board", "advance"}, 2, "bsp board: missing SECONDS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ToolRun run = Bsp(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
    }
    EXPECT_TRUE(Has(Bsp({"board", "show"}).out, "temperature.cpu         42 "));
}

TEST_F(BspBoardSensors, WatchPrintsOneViewPerIntervalWhenNotOnATerminal) {
    const ToolRun run = Bsp({"sensors", "--watch", "0.1", "--count", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    size_t views = 0;
    for (size_t at = run.out.find("SENSOR "); at != std::string::npos; at = run.out.find("SENSOR ", at + 1)) ++views;
    EXPECT_EQ(views, 2u);
    EXPECT_FALSE(Has(run.out, "\x1b[H")) << "no terminal control codes into a file";

    // With JSON, one record per view and line, each with its time.
    const ToolRun json = Bsp({"sensors", "--watch", "0.1", "--count", "2", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    std::istringstream lines(json.out);
    int records = 0;
    for (std::string line; std::getline(lines, line); ++records) {
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(record.is_object()) << line;
        EXPECT_TRUE(record.contains("time")) << line;
        EXPECT_TRUE(record.contains("bsp_superio-isa-0290")) << line;
    }
    EXPECT_EQ(records, 2);
}

}  // namespace
