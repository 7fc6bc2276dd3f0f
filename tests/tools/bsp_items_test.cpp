// bsp items end to end: the 64-bit tool starts the 32-bit companion, which loads the real
// item provider on the board model.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using bsp_test::Quote;
using bsp_test::Row;
using bsp_test::RunTool;
using bsp_test::Slurp;
using bsp_test::ToolRun;

using BspItems = bsp_test::BoardToolTest;

// Each expected cell is searched for with a blank on both sides, so a value matches only as a
// whole word: " 0x1 " is not found in a cell that holds 0x17.
TEST_F(BspItems, ListShowsChainOneAndTheGroupRoots) {
    const ToolRun r = Bsp({"items", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string flag = Row(r.out, "0x00060001");
    EXPECT_NE(flag.find("Item flag"), std::string::npos) << r.out;
    EXPECT_NE(flag.find(" 0x40 "), std::string::npos) << flag;
    EXPECT_NE(flag.find(" ok "), std::string::npos) << flag;
    EXPECT_NE(Row(r.out, "0x00070005").find("New CPU Installed"), std::string::npos);
    EXPECT_NE(Row(r.out, "0x00070005").find("0..1"), std::string::npos);
    const std::pair<const char*, const char*> roots[] = {
        {"0x000600A0", "0x0"}, {"0x030600A0", "0x0"}, {"0x040600A0", "0x17"},
        {"0x060600A0", "0x3"}, {"0x090600A0", "0x1"}, {"0x0B0600A0", "0x3"},
        {"0x0E0600A0", "0x3"}, {"0x100600A0", "0x0"}, {"0x110600A0", "0x0"}};
    for (const auto& [id, value] : roots) {
        const std::string row = Row(r.out, id);
        // An item the list leaves out gives an empty row. Stopping here prints the whole listing,
        // where the searches below would each fail on an empty string.
        ASSERT_FALSE(row.empty()) << id << "\n" << r.out;
        EXPECT_NE(row.find(std::string(" ") + value + " "), std::string::npos) << row;
        EXPECT_NE(row.find("root"), std::string::npos) << row;
        EXPECT_NE(row.find("0x40000000"), std::string::npos) << row;
    }
}

TEST_F(BspItems, GetPrintsTheValue) {
    // 393217 is 0x00060001 in decimal (6 * 65536 + 1), so both spellings must reach the same item,
    // and the row shows the id in hexadecimal either way.
    for (const char* id : {"0x00060001", "393217"}) {
        const ToolRun r = Bsp({"items", "get", id});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(Row(r.out, "0x00060001").find(" 0x40 "), std::string::npos) << r.out;
        EXPECT_TRUE(Row(r.out, "0x00060008").empty()) << "only the item asked for";
    }
}

// Exit code 3 means the request was well formed and reached an item that did not carry it out. It
// stays apart from 2 for bad arguments and 1 for an id that no item has. The row is still printed
// on the standard output and names the reason.
TEST_F(BspItems, SetOnAConstantItemReportsUnsupported) {
    const ToolRun r = Bsp({"items", "set", "0x00060001", "1"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(Row(r.out, "0x00060001").find("unsupported"), std::string::npos) << r.out;
}

TEST_F(BspItems, JsonAndTraceLines) {
    // The set is not carried out here either, hence exit code 3, but the item line must still be
    // printed. The options stand on both sides of the request word: --json and --trace before it,
    // --store after the value.
    const ToolRun r = Bsp({"items", "--json", "--trace", "set", "0x040600A0", "5", "--store"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    std::istringstream lines(r.out);
    int traces = 0;
    int items = 0;
    for (std::string line; std::getline(lines, line);) {
        // With --json each output line has to be one complete object, so a reader can take the
        // output line by line. A plain text line between the objects fails here.
        ASSERT_TRUE(line.size() > 2 && line.front() == '{' && line.back() == '}') << line;
        if (line.find("\"kind\":\"trace\"") != std::string::npos) {
            ++traces;
            // The base-clock item's constructor trace is the one without a line end.
            if (line.find("C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK\"") != std::string::npos) continue;
            // The search is for the escaped characters \r\n followed by the closing quote. A trace
            // text keeps its own line end inside the JSON string, where a raw line end would split
            // the object over two lines.
            EXPECT_NE(line.find("\\r\\n\""), std::string::npos) << line;
        }
        if (line.find("\"kind\":\"item\"") != std::string::npos) {
            ++items;
            EXPECT_NE(line.find("\"id\":67502240"), std::string::npos) << line;  // 0x040600A0
            // The comma after the number ends it, so operation 1 cannot match 10 or 12. The status
            // below is checked in the same way.
            EXPECT_NE(line.find("\"operation\":1,"), std::string::npos) << line;
            EXPECT_NE(line.find("\"status\":2,"), std::string::npos) << line;
        }
    }
    // Items other than the one asked for may write trace lines while they start, but only the item
    // that was set gets a result line.
    EXPECT_EQ(items, 1);
    EXPECT_NE(r.out.find("to initialize item 040600A0\\r\\n"), std::string::npos) << r.out;
    EXPECT_GE(traces, 28);  // at least the two lines of each of the fourteen first items

    // Without --json the same kind of trace is plain text behind "trace: ", and the line end
    // follows the id directly, with no carriage return left in between.
    const ToolRun table = Bsp({"items", "--trace", "get", "0x00060001"});
    EXPECT_EQ(table.exitCode, 0);
    EXPECT_NE(table.out.find("trace: register item 00060001\n"), std::string::npos) << table.out;
}

// Arguments that cannot be understood give exit code 2. The last case is a well-formed id that no
// item has, and gives 1.
TEST_F(BspItems, BadInputGetsAClearMessageAndNonZeroExit) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // The number cases sit on the edges of the parser: 0x100000000 is one more than 32 bits hold,
    // "0x" has no digits, "1x" has a valid start and a bad tail, and "-1" must not wrap round to a
    // large unsigned value.
    const Case cases[] = {
        {{"items"}, 2, "say list, get or set"},
        {{"items", "frob"}, 2, "unknown request 'frob'"},
        {{"items", "list", "extra"}, 2, "list takes no arguments"},
        {{"items", "get"}, 2, "get takes one item id"},
        {{"items", "get", "zz"}, 2, "'zz' is not an item id"},
        {{"items", "get", "0x100000000"}, 2, "'0x100000000' is not an item id"},
        {{"items", "get", "0x"}, 2, "'0x' is not an item id"},
        {{"items", "set", "0x00060001"}, 2, "set takes an item id and a value"},
        {{"items", "set", "0x00060001", "-1"}, 2, "'-1' is not a value"},
        {{"items", "set", "0x00060001", "1x"}, 2, "'1x' is not a value"},
        {{"items", "get", "1", "--store"}, 2, "--store and --apply go with set"},
        {{"items", "list", "--bogus"}, 2, "unknown option '--bogus'"},
        {{"items", "get", "0x12345678"}, 1, "no item with id 0x12345678"},
    };
    for (const Case& c : cases) {
        const ToolRun r = Bsp(c.args);
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << shown << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << "\n" << r.err;
    }
    // Here --board is the last argument, so there is nothing after it to take as the directory.
    const ToolRun r = RunTool(BSP_TOOL_PATH, {"items", "list", "--board"}, scratch_.Path());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--board needs a directory"), std::string::npos) << r.err;
}

TEST_F(BspItems, HelpTextComesFromTheCommand) {
    const ToolRun r = RunTool(BSP_TOOL_PATH, {"help", "items"}, scratch_.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("bsp items [OPTIONS] set ID VALUE [--store] [--apply]"),
              std::string::npos);
}

TEST_F(BspItems, ASetIsSeenByTheNextCommand) {
    // "Fast Boot" keeps its value in a firmware variable on the board.
    const ToolRun before = Bsp({"items", "get", "0x10080003"});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    EXPECT_NE(Row(before.out, "0x10080003").find("0x0 (Disabled)"), std::string::npos)
        << before.out;
    // Every Bsp call is a program run of its own, so the third one can know the new value only
    // from what this one saved on the board.
    const ToolRun set = Bsp({"items", "set", "0x10080003", "1", "--store"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const ToolRun after = Bsp({"items", "get", "0x10080003"});
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_NE(Row(after.out, "0x10080003").find("0x1 (Auto)"), std::string::npos) << after.out;
}

// Each part uses a directory of its own, so a board-state found there can only come from the run
// just made.
TEST_F(BspItems, BoardDirectoryComesFromTheOptionOrTheEnvironment) {
    const fs::path fromEnvironment = board_.Path() / "env";
    const ToolRun a = RunTool(BSP_TOOL_PATH, {"items", "get", "0x00060001"}, scratch_.Path(),
                              "BSP_BOARD=" + Quote(fromEnvironment.string()));
    EXPECT_EQ(a.exitCode, 0) << a.err;
    EXPECT_TRUE(fs::exists(fromEnvironment / "board-state"))
        << "the companion saved no board there";

    // The option and the variable name different directories here. The option has to win, and the
    // directory in the variable must not even be created.
    const fs::path fromOption = board_.Path() / "option";
    const ToolRun b =
        RunTool(BSP_TOOL_PATH, {"items", "list", "--board", fromOption.string()}, scratch_.Path(),
                "BSP_BOARD=" + Quote(fromEnvironment.string() + "-unused"));
    EXPECT_EQ(b.exitCode, 0) << b.err;
    EXPECT_TRUE(fs::exists(fromOption / "board-state"));
    EXPECT_FALSE(fs::exists(fromEnvironment.string() + "-unused"));

    // The option is also accepted in front of the command name, this time with no variable passed
    // along.
    const fs::path beforeCommand = board_.Path() / "before";
    const ToolRun c = RunTool(BSP_TOOL_PATH, {"--board", beforeCommand.string(), "items", "list"},
                              scratch_.Path());
    EXPECT_EQ(c.exitCode, 0) << c.err;
    EXPECT_TRUE(fs::exists(beforeCommand / "board-state"));
}

TEST(BspItemsCompanion, MissingCompanionIsNamed) {
    // A copy of bsp where neither place it looks holds the companion.
    bsp_test::TempDir dir;
    // The program looks beside itself and in ../../x86/bin. Two folder levels below the temporary
    // directory keep that second place inside it, so a companion that was really built cannot be
    // found by chance.
    const fs::path lonely = dir.Path() / "a" / "b" / "bsp";
    fs::create_directories(lonely.parent_path());
    fs::copy_file(BSP_TOOL_PATH, lonely);
    fs::permissions(lonely, fs::perms::owner_exec, fs::perm_options::add);
    const ToolRun r =
        RunTool(lonely, {"items", "list", "--board", (dir.Path() / "s").string()}, dir.Path());
    EXPECT_EQ(r.exitCode, 1);
    // The message has to give both paths that were tried, the second one already resolved to
    // x86/bin under the temporary directory.
    EXPECT_NE(r.err.find("bsp-items32 was not found"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find((dir.Path() / "a" / "b" / "bsp-items32").string()), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find((dir.Path() / "x86" / "bin" / "bsp-items32").string()), std::string::npos)
        << r.err;
}

}  // namespace
