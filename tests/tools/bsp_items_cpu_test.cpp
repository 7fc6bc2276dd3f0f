// bsp items on the CPU tuning items: the values the built-in processor implies, block items
// shown and set as pairs, changes kept by the board for the next command, and the range check.
#include <sstream>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

using bsp_test::Has;
using bsp_test::Row;
using bsp_test::RunTool;
using bsp_test::ToolRun;

// The lines below the row of this id, up to the next item row: its keys.
std::vector<std::string> KeyLines(const std::string& table, const std::string& id) {
    std::istringstream lines(table);
    std::vector<std::string> keys;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("0x", 0) == 0)
            inside = line.rfind(id + " ", 0) == 0;
        else if (inside)
            keys.push_back(line);
    }
    return keys;
}

using BspCpuItems = bsp_test::BoardToolTest;

TEST_F(BspCpuItems, ListShowsTheValuesTheBuiltInProcessorImplies) {
    const ToolRun r = Bsp({"items", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::pair<const char*, const char*> values[] = {
        {"0x03010060", " 0x19 "},  // graphics ratio 26 (the maximum) - 1
        {"0x030600F9", " 0x2E "},  // firmware default ratio 54 of core 0, minimum 8
        {"0x03060013", " 0x12 "},  // turbo limit 54, minimum 36
        {"0x03060015", " 0x22 "},  // turbo limit 42, minimum 8
        {"0x030600FD", " 0x27 "},  // ring 47, minimum 8
        {"0x03060F0A", " 0x3 "},   // AVX offset 3
        {"0x030600F0", " 0x0 "},  {"0x03010011", " ok "},
    };
    for (const auto& [id, value] : values) {
        EXPECT_TRUE(Has(Row(r.out, id), value)) << id << ": " << Row(r.out, id);
    }
    EXPECT_TRUE(Has(Row(r.out, "0x03060013"), "0..49 (minimum 36, step 1)"));
    for (const char* id : {"0x030D0012", "0x030D0022", "0x030D0026", "0x030D0028"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(Has(Row(r.out, id), "(block)")) << Row(r.out, id);
        const std::vector<std::string> keys = KeyLines(r.out, id);
        ASSERT_EQ(keys.size(), 3u) << r.out;
        EXPECT_TRUE(Has(keys[0], "offset 0 mV"));
        EXPECT_TRUE(Has(keys[1], "no target"));
        EXPECT_TRUE(Has(keys[2], "target mode 0"));
    }
    EXPECT_TRUE(Has(KeyLines(r.out, "0x030D0012")[0], " 999 "));
}

TEST_F(BspCpuItems, ARatioAndAVoltageSetInOneCommandAreThereInTheNext) {
    ToolRun r = Bsp({"items", "set", "0x030600FD", "20"});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    r = Bsp({"items", "set", "0x030D0012", "--pair", "0=949", "--pair", "1=950"});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;

    r = Bsp({"items", "get", "0x030600FD"});
    EXPECT_TRUE(Has(Row(r.out, "0x030600FD"), " 0x14 ")) << r.out;
    r = Bsp({"items", "get", "0x030D0012"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> keys = KeyLines(r.out, "0x030D0012");
    ASSERT_EQ(keys.size(), 3u) << r.out;
    EXPECT_TRUE(Has(keys[0], " 949 ") && Has(keys[0], "offset -50 mV")) << keys[0];
    EXPECT_TRUE(Has(keys[1], " 950 ") && Has(keys[1], "target 1200 mV")) << keys[1];

    r = Bsp({"items", "--json", "get", "0x030D0012"});
    EXPECT_TRUE(Has(r.out, "\"kind\":\"pair\",\"id\":51183634,\"key\":0,\"value\":949")) << r.out;
}

TEST_F(BspCpuItems, ValuesOutsideTheRangeAreRefusedUnlessForced) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case refused[] = {
        {{"items", "set", "0x10080003", "7", "--store"},
         "value 7 is outside the options of item 0x10080003: 0=Disabled, 1=Auto"},
        {{"items", "set", "0x030600FD", "73"},
         "value 73 is outside the range of item 0x030600FD: 0..72 (8..80 in steps of 1)"},
        {{"items", "set", "0x030D0012", "--pair", "1=3750"},
         "key 1 value 3750 is outside the range of item 0x030D0012: 0..1670"},
        {{"items", "set", "0x030D0012", "--pair", "5=1"}, "item 0x030D0012 has no key 5"},
    };
    for (const Case& c : refused) {
        const ToolRun r = Bsp(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.message << "\n" << r.out;
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        EXPECT_TRUE(Has(r.err, "--force")) << r.err;
    }
    ToolRun bad = Bsp({"items", "set", "0x030D0012", "--pair", "0"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(Has(bad.err, "not a KEY=VALUE pair")) << bad.err;
    // Forced, the value reaches the item, which answers for itself.
    ToolRun r = Bsp({"items", "set", "0x030600FD", "73", "--force"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_TRUE(Has(Row(r.out, "0x030600FD"), "out of range")) << r.out;
    r = Bsp({"items", "set", "0x030D0012", "--pair", "1=3750", "--force"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    r = Bsp({"items", "set", "0x10080003", "7", "--store", "--force"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The commit code of the per-core selectors is not a core, yet it is taken.
    r = Bsp({"items", "set", "0x030600F0", "0xFF"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = Bsp({"items", "get", "0x030D0012", "--pair", "0=1"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Has(r.err, "--force and --pair go with set")) << r.err;
}

}  // namespace
