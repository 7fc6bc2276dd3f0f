// bsp items end to end: the 64-bit tool starts the 32-bit companion, which loads the real
// item provider on the board model. Each table is a list of invocations on one board and
// what each must print.

#include <filesystem>
#include <string>
#include <vector>

#include "table_cells.h"
#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using bsp_test::Invocation;
using bsp_test::Quote;
using bsp_test::RunTool;
using bsp_test::ToolRun;

// Drives the bsp command line as a user would and checks exit codes, standard output and standard
// error. The tables run through Expect, which hands the fixture's Bsp to the shared checker; other
// tests call Bsp or RunTool directly where they need exact output or their own environment. The
// invocations of a table share one board and run in order, so a row may depend on what an earlier
// row set, and moving a row can change what later ones must print.
class BspItems : public bsp_test::BoardToolTest {
  protected:
    void Expect(const std::vector<Invocation>& table) {
        bsp_test::CheckInvocations(bsp_test::WithCells([this](const std::vector<std::string>& a) { return Bsp(a); }), table);
    }
};

// Each row pins how a raw value becomes a unit. A ratio adds its lowest value: 0x27 is 39, and 39
// + 8 gives 47x. A stepped voltage multiplies first: 0x82 is 130, and 130 * 5 mV + 600 mV gives
// 1.250 V. An offset may have its zero in the middle: 0x3E7 is 999, shown as 0 mV. Readings are
// scaled too: 0x1A4 is 420 tenths of a degree, 42.0 °C.
TEST_F(BspItems, ListShowsEachValueInItsUnitBesideItsRawValue) {
    Expect({
        {{"items", "list"}, 0,
         {"0x000600A0 | (group 0x00 root) | 0 | 0x0 | ok | - | 0x40000000",
          "0x00060001 | Item flag | 64 | 0x40 | ok | - | 0x40000000",
          "0x00070005 | New CPU Installed | 0 | 0x0 | ok | 0..1 | 0x40000000",
          "0x040600A0 | (group 0x04 root) | 23 | 0x17 | ok | - | 0x40000000",
          "0x03010011 | BCLK Frequency | 40.00 MHz | 0x0 | ok | 40.00 MHz..538.00 MHz, step 0.01 MHz (raw 0..49800) | 0x40000000",
          "0x03010060 | CPU Graphics Frequency | 26x | 0x19 | ok | 1x..60x (raw 0..59) | 0x48000000",
          "0x030600FD | CPU Cache Ratio | 47x | 0x27 | ok | 8x..80x (raw 0..72) | 0x00000000",
          // A per-core ratio: the row reads core 0, a line per core below it.
          "0x03060013 | Performance Core Ratio | 54x | 0x12 | ok | 36x..85x (raw 0..49) | 0x40000000\n"
          " | core 0 | 54x | 0x12 | ok\n | core 1 | 54x | 0x12 | ok\n | core 2 | 53x | 0x11 | ok",
          // A block: its keys in units below it.
          "0x030D0012 | Global Core SVID Voltage | (block) | - | ok | - | 0x08000000\n"
          " | offset | 0 mV | 0x3E7 | -999 mV..+999 mV (raw 0..1998) | 0x08000000\n"
          " | target | none | 0x0 | none, 0.251 V..1.920 V (raw 0..1670) | 0x08000000\n"
          " | mode | adaptive | 0x0 | 0=adaptive, 1=override | 0x08000000",
          "0x03020027 | Actual VRM Core Voltage | 1.250 V | 0x82 | ok | 0.600 V..1.700 V, step 5 mV (raw 0..220)",
          "0x03020061 | CPU Graphics Voltage | 0 mV | 0x7F | ok | -635 mV..+635 mV, step 5 mV (raw 0..254)",
          "0x0302001B | DRAM Voltage | 1.200 V | 0x28 | ok | 1.000 V..1.800 V, step 5 mV (raw 0..160)",
          "0x04070010 | CPU Fan | Auto | 0x0 | ok (default) | 0=Auto, 1=PWM | 0x00000000",
          "0x04060018 | CPU fan PWM-DC | PWM | 0x0 | ok | - | 0x08000000",
          "0x06030012 | CPU | 42.0 °C | 0x1A4 | ok | 35.0 °C..105.0 °C | 0x20000000",
          "0x06020061 | +12V | 12.000 V | 0x2EE0 | ok | 10.800 V..13.200 V | 0x20000000",
          "0x09080000 | NX Overclocking | Auto | 0x0 | ok | 0=Auto, 1=Manual, 3=Profile, 5=Memory EPP",
          "0x0E080020 | CPU Load-line Calibration | Level 4 | 0x3 | ok | 0=Level 1, 1=Level 2,",
          "0x10070002 | Enter Bios Setting | - | - | unsupported | 0..1 | 0x00000000",
          "0x10080003 | Fast Boot | Disabled | 0x0 | ok (default) | 0=Disabled, 1=Auto | 0x00000000"}, {}},
    });
}

// An id may be given in hex or decimal: 393217 is 0x00060001. Names match whatever their case, but
// must be whole and unique: a shared name lists its candidates, and a part of a name is answered
// with suggestions and selects nothing. Exit code 1 means that no item was chosen, while 3 means
// that the item was found and its own status is not ok.
TEST_F(BspItems, ItemsAreNamedByIdOrByName) {
    Expect({
        {{"items", "get", "0x00060001"}, 0, {"0x00060001 | Item flag | 64 | 0x40 | ok"}, {}, {"Item capability"}},
        {{"items", "get", "393217"}, 0, {"0x00060001 | Item flag"}, {}},
        {{"items", "get", "CPU Cache Ratio", "fast boot"}, 0,
         {"0x030600FD | CPU Cache Ratio | 47x", "0x10080003 | Fast Boot | Disabled"}, {}},
        {{"items", "get", "CPU Fan"}, 1, {}, {"'CPU Fan' names 2 items: 0x04070010 CPU Fan, 0x06040013 CPU Fan; name one by its id"}},
        {{"items", "get", "cache"}, 1, {},
         {"no item named 'cache'; names that contain it: 0x030600FD CPU Cache Ratio, 0x030D0028 Cache SVID Voltage"}},
        {{"items", "get", "0x12345678"}, 1, {}, {"no item with id 0x12345678"}},
        {{"items", "get", "0x10070002"}, 3, {"0x10070002 | Enter Bios Setting | - | - | unsupported"}, {}},
    });
}

// A command line that cannot be understood exits with 2, apart from the bad --trace value, which
// exits with 1. The "--store" row shows that options are checked per subcommand: set takes it, get
// does not.
TEST_F(BspItems, BadUsageIsOneLineAndAPointerToTheHelp) {
    Expect({
        {{"items"}, 2, {}, {"usage: bsp items list|get|set|save|load [ARGS...]"}},
        {{"items", "frob"}, 2, {}, {"bsp items: "}},
        {{"items", "list", "extra"}, 2, {}, {"see 'bsp help items list'"}},
        {{"items", "get"}, 2, {}, {"usage: bsp items get ITEM..."}},
        {{"items", "get", "1", "--store"}, 2, {}, {"unknown option '--store'"}},
        {{"items", "set", "foo"}, 2, {}, {"'foo' is not ITEM=VALUE"}},
        {{"items", "set", "0x030D0012", "--pair", "0"}, 2, {}, {"--pair takes KEY=VALUE, not '0'"}},
        {{"items", "list", "--trace=some"}, 1, {}, {"--trace takes no value or =all, not 'some'"}},
        {{"itmes", "list"}, 2, {}, {"did you mean 'items'?"}},
    });
    // The wide COLUMNS gives the help room for the long usage line, which is matched below as one
    // unbroken string.
    const ToolRun help = RunTool(BSP_TOOL_PATH, {"help", "items", "set"}, scratch_.Path(), "COLUMNS=200");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(bsp_test::Has(help.out, "usage: bsp items set ITEM=VALUE... | ITEM VALUE | ITEM --pair KEY=VALUE..."))
        << help.out;
}

// Several values sit just past a limit. 73 is one above the cache ratio's highest raw value, and
// 81x is the same value in units, since 81 - 8 = 73. Core 8 follows the last core, 7. 1.2525 V
// would be raw 50.5, between the steps 1.250 V and 1.255 V.
TEST_F(BspItems, RefusedValuesNameTheRangeInUnitsAndNothingIsSent) {
    // The closing get has to stay last: by reading Fast Boot and the cache ratio at their initial
    // values, it shows that no refused row before it changed them, including the row that paired a
    // good setting with a bad one.
    Expect({
        {{"items", "set", "0x10080003=7"}, 1, {},
         {"'7' for Fast Boot (0x10080003) is not one of its options: 0=Disabled, 1=Auto; --force sends it anyway"}},
        {{"items", "set", "0x030600FD", "73"}, 1, {},
         {"'73' for CPU Cache Ratio (0x030600FD) is outside its range: 8x..80x (raw 0..72); --force sends it anyway"}},
        {{"items", "set", "CPU Cache Ratio=81x"}, 1, {}, {"'81x' for CPU Cache Ratio (0x030600FD) is outside its range"}},
        {{"items", "set", "0x030600FD=30mV"}, 1, {}, {"has a unit this item does not take: it takes a ratio such as 28x"}},
        {{"items", "set", "0x0302001B=1.2525V"}, 1, {},
         {"'1.2525V' for DRAM Voltage (0x0302001B) lies between two of the item's steps: the nearest are 1.250 V and 1.255 V"}},
        {{"items", "set", "0x10080003=Fastest"}, 1, {}, {"'Fastest' for Fast Boot (0x10080003) is not one of its options (Disabled, Auto)"}},
        {{"items", "set", "0x00060001", "-1"}, 1, {}, {"'-1' for Item flag (0x00060001) is not a value"}},
        {{"items", "set", "0x030D0012:target=3750"}, 1, {},
         {"'3750' for Global Core SVID Voltage (0x030D0012) target is outside its range: none, 0.251 V..1.920 V (raw 0..1670)"}},
        {{"items", "set", "0x030D0012", "--pair", "5=1"}, 1, {}, {"has no key '5' (keys: offset, target, mode)"}},
        // A key's value equal to its count, or one that would wrap below INT32_MIN, never
        // reaches the companion, not even forced.
        {{"items", "set", "0x030D0012", "--pair", "0=1999"}, 1, {},
         {"'1999' for Global Core SVID Voltage (0x030D0012) offset is outside its range: -999 mV..+999 mV (raw 0..1998)"}},
        {{"items", "set", "0x030D0012", "--pair", "0=-2147483649"}, 1, {}, {"'-2147483649' for Global Core SVID Voltage (0x030D0012) offset is not a value"}},
        {{"items", "set", "0x030D0012", "--pair", "0=4294967295", "--force"}, 1, {}, {"offset is outside its range"}},
        {{"items", "set", "0x030D0012=5"}, 1, {}, {"is a block of keys (offset, target, mode): set one as ITEM:KEY=VALUE"}},
        {{"items", "set", "0x030600FD:2=30x"}, 1, {}, {"CPU Cache Ratio (0x030600FD) has no parts"}},
        {{"items", "set", "Performance Core Ratio:8=50x"}, 1, {}, {"has no core '8' (cores 0..7)"}},
        {{"items", "set", "0x030600FD=30x", "0x030600FD=31x"}, 1, {}, {"CPU Cache Ratio (0x030600FD) is set twice"}},
        // One refused setting refuses the command: the good one beside it is not sent either.
        {{"items", "set", "0x10080003=Auto", "0x030600FD=90x"}, 1, {}, {"'90x' for CPU Cache Ratio"}},
        {{"items", "get", "0x10080003", "0x030600FD"}, 0,
         {"0x10080003 | Fast Boot | Disabled", "0x030600FD | CPU Cache Ratio | 47x"}, {}},
    });
}

// One board carries its values through the whole table, so the "before" column of each row is the
// result of an earlier one: the cache ratio goes 47x, 30x, 28x. Bare 22 is raw and gives 22 + 8 =
// 30x, whereas 28x is converted to raw 20, 0x14.
TEST_F(BspItems, SetsInUnitsInOneLoadAreSeenByTheNextCommand) {
    // The two block keys have different zeros: -50 mV is raw 999 - 50 = 949 (0x3B5), while 1.2 V
    // is raw 1200 - 250 = 950 (0x3B6), with raw 0 kept for "none". Forcing skips the tool's range
    // check and leaves the answer to the item: the cache ratio reports 73 as out of range, exits
    // with 3 and stays at 28x, but Fast Boot accepts 7. The last get shows that the dry run before
    // it changed nothing.
    Expect({
        // A bare number is the raw value; a value with a unit, or an option's name, is not.
        {{"items", "set", "0x030600FD=22", "Fast Boot=auto", "0x0302001B=1.25V", "0x030D0012:offset=-50mV",
          "0x030D0012:target=1.2V"},
         0,
         {"0x030600FD | CPU Cache Ratio | - | 47x | 30x | 0x16 | ok | 30x",
          "0x10080003 | Fast Boot | - | Disabled | Auto | 0x1 | ok | Auto",
          "0x0302001B | DRAM Voltage | - | 1.200 V | 1.250 V | 0x32 | ok | 1.250 V",
          "0x030D0012 | Global Core SVID Voltage | offset | 0 mV | -50 mV | 0x3B5 | ok | -50 mV",
          "0x030D0012 | Global Core SVID Voltage | target | none | 1.200 V | 0x3B6 | ok | 1.200 V"}, {}},
        {{"items", "get", "0x030600FD", "0x10080003", "0x0302001B", "0x030D0012"}, 0,
         {"0x030600FD | CPU Cache Ratio | 30x | 0x16", "0x10080003 | Fast Boot | Auto | 0x1",
          "0x0302001B | DRAM Voltage | 1.250 V | 0x32", " | offset | -50 mV | 0x3B5", " | target | 1.200 V | 0x3B6"}, {}},
        // The legacy forms: ITEM VALUE, and a block's keys with --pair.
        {{"items", "set", "0x030600FD", "28x"}, 0, {"0x030600FD | CPU Cache Ratio | - | 30x | 28x | 0x14 | ok | 28x"}, {}},
        {{"items", "set", "0x030D0012", "--pair", "0=999", "--pair", "1=0"}, 0,
         {"| offset | -50 mV | 0 mV | 0x3E7 | ok | 0 mV", "| target | 1.200 V | none | 0x0 | ok | none"}, {}},
        // Forced, the value reaches the item, which answers for itself.
        {{"items", "set", "0x030600FD", "73", "--force"}, 3, {"0x030600FD | CPU Cache Ratio | - | 28x | 81x | 0x49 | out of range"}, {}},
        {{"items", "set", "0x10080003", "7", "--store", "--force"}, 0, {"| 0x7 | ok"}, {}},
        // The selectors take their commit code, beyond their count.
        {{"items", "set", "0x030600F0=0xFF"}, 0, {"0x030600F0 | Physical performance core select | - | 0 | 255 | 0xFF | ok"}, {}},
        {{"items", "set", "0x00060001", "1"}, 3, {"0x00060001 | Item flag | - | 64 | 1 | 0x1 | unsupported"}, {}},
        {{"items", "set", "0x030600FD=30x", "--dry-run"}, 0, {"0x030600FD | CPU Cache Ratio | - | 28x | 30x | 0x16 | would be set | -"}, {}},
        {{"items", "get", "0x030600FD"}, 0, {"0x030600FD | CPU Cache Ratio | 28x"}, {}},
    });
}

// The first row matches the whole document as one string, so the order of members counts as well
// as their values. The raw strings carry the delimiter j because a range text such as "(raw
// 0..999)" followed by a quote would end a plain raw string early.
TEST_F(BspItems, JsonIsOneDocumentInTheSchema) {
    // In the refused command both settings are reported: the valid one as not_sent, the bad one as
    // refused with its problem, and saved is false. The next set still finds 47x as the value
    // before it, so the refusal left the ratio alone. Its 30x goes out as raw 22. The --json
    // option is accepted before the command as well as after it.
    Expect({
        {{"items", "get", "0x10080003", "--json"}, 0,
         {R"j({"items":[{"id":"0x10080003","name":"Fast Boot","group":"0x10","role":"setting","flags":"0x00000000",)j"
          R"j("status":"ok","is_default":true,"raw":0,"value":"Disabled","unit":null,"text":"Disabled",)j"
          R"j("range":{"raw_low":0,"raw_high":1,"text":"0=Disabled, 1=Auto"},)j"
          R"j("options":[{"raw":0,"name":"Disabled"},{"raw":1,"name":"Auto"}]}]})j"}, {}},
        {{"--json", "items", "get", "0x030D0022"}, 0,
         {R"j("keys":[{"key":0,"name":"offset","raw":0,"value":0,"unit":"mV","text":"0 mV",)j"
          R"j("range":{"low":{"value":0,"unit":"mV","text":"0 mV"},"high":{"value":999,"unit":"mV","text":"+999 mV"},)j"
          R"j("raw_low":0,"raw_high":999,"text":"0 mV..+999 mV (raw 0..999)"},"flags":"0x08000000"})j"}, {}},
        {{"items", "set", "0x10080003=Auto", "0x030600FD=90x", "--json"}, 1, {}, {"'90x' for CPU Cache Ratio"}, {},
         {{"/settings/0/outcome", "not_sent"}, {"/settings/1/outcome", "refused"},
          {"/settings/1/problem", "'90x' for CPU Cache Ratio (0x030600FD) is outside its range: 8x..80x (raw 0..72); "
                                  "--force sends it anyway"},
          {"/saved", false}}},
        {{"items", "set", "0x030600FD=30x", "--json"}, 0,
         {R"j({"settings":[{"item":"0x030600FD","id":"0x030600FD","name":"CPU Cache Ratio","requested":"30x",)j"
          R"j("outcome":"sent","to":{"raw":22,"value":30,"unit":"x","text":"30x"},)j"
          R"j("before":{"value":47,"unit":"x","text":"47x"},"status":"ok","after":{"value":30,"unit":"x","text":"30x"}}],)j"
          R"j("saved":true})j"}, {}},
    });
}

TEST_F(BspItems, TraceLinesGoToStandardErrorAndAGetShowsItsOwnCalls) {
    // A reader leaves a new board as it found it: nothing created, nothing to note.
    const ToolRun first = Bsp({"items", "get", "0x00060001"});
    // Without --trace, standard error stays empty on a plain read.
    EXPECT_EQ(first.err, "");
    // Checked while the board has only been read; a set would create the state directory.
    EXPECT_FALSE(fs::exists(GetState()));
    const ToolRun own = Bsp({"items", "get", "0x03060F0A", "--trace"});
    EXPECT_EQ(own.exitCode, 0) << own.err;
    // An exact match, because plain --trace must leave out the lines the provider writes while its
    // items are loaded and registered.
    EXPECT_EQ(own.err, "trace: C_AVX_OFFSET_ITEM::GetItem\n");
    EXPECT_FALSE(bsp_test::Has(own.out, "trace")) << own.out;

    // With =all the load's own lines come too, such as an item's initialization and registration.
    // The option is given before the subcommand here and after it above, and both places work.
    const ToolRun all = Bsp({"items", "--trace=all", "get", "0x03060F0A"});
    EXPECT_TRUE(bsp_test::Has(all.err, "trace: to initialize item 03060F0A\ntrace: register item 03060F0A\n"))
        << all.err;
    EXPECT_TRUE(bsp_test::Has(all.err, "trace: C_AVX_OFFSET_ITEM::GetItem\n")) << all.err;

    // In JSON the lines lose their line ends.
    const ToolRun json = Bsp({"items", "get", "0x03060F0A", "--trace=all", "--json"});
    // With --json the trace moves into the document, so standard error is empty. Lines from
    // loading are kept under load_trace, apart from the trace of the requested item's calls.
    EXPECT_EQ(json.err, "");
    EXPECT_TRUE(bsp_test::Has(json.out, R"("load_trace":["to initialize item 000600A0","register item 000600A0",)"))
        << json.out;
    EXPECT_TRUE(bsp_test::Has(json.out, R"("trace":["C_AVX_OFFSET_ITEM::GetItem"]})")) << json.out;
    // The doubled backslashes look for the escaped form \r\n as it would stand in the JSON text,
    // not for real line ends.
    EXPECT_FALSE(bsp_test::Has(json.out, "\\r\\n")) << json.out;
}

TEST_F(BspItems, BoardDirectoryComesFromTheOptionOrTheEnvironment) {
    // Three sibling directories, one for each way of naming the board, keep the runs apart: a
    // state directory found in one can only come from the run that named it.
    const fs::path fromEnvironment = board_.Path() / "env";
    // Each run changes the board, so the state directory it used is created.
    const ToolRun a = RunTool(BSP_TOOL_PATH, {"items", "set", "0x10080003=1"}, scratch_.Path(),
                              "BSP_BOARD=" + Quote(fromEnvironment.string()));
    EXPECT_EQ(a.exitCode, 0) << a.err;
    EXPECT_TRUE(fs::exists(fromEnvironment / "board-state")) << "the companion saved no board there";

    const fs::path fromOption = board_.Path() / "option";
    // Both the option and the variable are given, with different directories. The option must win,
    // and the directory named by the variable must not even be created.
    const ToolRun b =
        RunTool(BSP_TOOL_PATH, {"items", "set", "0x10080003=1", "--board", fromOption.string()},
                scratch_.Path(),
                "BSP_BOARD=" + Quote(fromEnvironment.string() + "-unused"));
    EXPECT_EQ(b.exitCode, 0) << b.err;
    EXPECT_TRUE(fs::exists(fromOption / "board-state"));
    EXPECT_FALSE(fs::exists(fromEnvironment.string() + "-unused"));

    const fs::path beforeCommand = board_.Path() / "before";
    const ToolRun c = RunTool(BSP_TOOL_PATH,
                              {"--board", beforeCommand.string(), "items", "set", "0x10080003=1"},
                              scratch_.Path());
    EXPECT_EQ(c.exitCode, 0) << c.err;
    // Given ahead of the command, the option names the board just as it does after the arguments,
    // with BSP_BOARD not passed by this run.
    EXPECT_TRUE(fs::exists(beforeCommand / "board-state"));
}

}  // namespace
