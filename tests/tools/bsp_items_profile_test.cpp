// Tuning profiles: bsp items save writes every setting of a board, bsp items load applies one
// onto another board in one load, as a host would (per-core ratios through the core
// selector), and a profile saved on one board and loaded on a fresh one gives the same list.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "board/firmware/platform_firmware.h"
#include "board/firmware/setup_variables.h"
#include "board/profile/board.h"
#include "table_cells.h"
#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using bsp_test::Has;
using bsp_test::Invocation;
using bsp_test::ToolRun;

// Runs bsp against several boards within one test: a short name such as "a" or "b" becomes a state
// directory under dir_, and a profile.json beside them carries settings from one board to another.
// Boards keep their state between invocations, so the order of calls matters: what one command
// sets, the next save, load or list on that name sees. A name not used before in the test stands
// for a fresh board.
class BspItemsProfile : public ::testing::Test {
  protected:
    void SetUp() override {
        BSP_NEEDS_COMPANION();
    }
    fs::path Board(const char* name) const { return dir_.Path() / name; }
    fs::path Profile() const { return dir_.Path() / "profile.json"; }
    // The arguments are taken by value because the board option is appended to them, after
    // whatever the caller wrote.
    ToolRun On(const char* board, std::vector<std::string> args) {
        args.insert(args.end(), {"--board", Board(board).string()});
        return bsp_test::RunTool(BSP_TOOL_PATH, args, scratch_.Path());
    }
    void Expect(const char* board, const std::vector<Invocation>& table) {
        bsp_test::CheckInvocations(bsp_test::WithCells([this, board](const std::vector<std::string>& a) { return On(board, a); }), table);
    }
    // Parsing with exceptions turned off gives a discarded value for malformed text, so a bad save
    // fails the caller's is_object check instead of throwing out of the test.
    nlohmann::json SavedProfile() { return nlohmann::json::parse(bsp_test::Slurp(Profile()), nullptr, false); }
    // The stream is a temporary, closed at the end of the statement, so the whole profile is on
    // disk before the tool is started to read it.
    void WriteProfile(const nlohmann::json& profile) { std::ofstream(Profile()) << profile.dump(2); }

    bsp_test::TempDir dir_;
    bsp_test::TempDir scratch_;
};


TEST_F(BspItemsProfile, AProfileSavedOnOneBoardGivesTheSameListOnAFreshOne) {
    // Nine settings are changed, in every form that set takes here: by name or id, per core, per
    // block key, in units and by option name. The save counts 73 settings for 51 items because
    // each core and each block key counts for itself.
    Expect("a", {{{"items", "set", "Performance Core Ratio:2=56x", "0x03060013:5=50x", "CPU Cache Ratio=30x",
                   "Fast Boot=Auto", "0x030D0012:offset=-50mV", "0x030D0012:target=1.2V", "0x0302001B=1.25V",
                   "0x0E080020=Level 2", "0x04070070=PWM"},
                  0, {}, {}},
                 {{"items", "save", Profile().string()}, 0, {}, {"bsp items: note: saved 73 settings of 51 items to " + Profile().string()}}});
    const nlohmann::json profile = SavedProfile();
    ASSERT_TRUE(profile.is_object());
    EXPECT_EQ(profile["format"], "bsp-items-profile");
    EXPECT_EQ(profile["version"], 1);
    // Finds a saved item by its id. An id that is absent gives a null value, which is what the
    // check for unsaved kinds of item below relies on.
    const auto entry = [&](const char* id) {
        for (const auto& e : profile["items"])
            if (e["id"] == id) return e;
        return nlohmann::json();
    };
    EXPECT_EQ(entry("0x10080003"), nlohmann::json::parse(R"({"id":"0x10080003","name":"Fast Boot","value":"Auto","raw":1})"));
    // The item's raw scale starts at 36x, so 56x is saved as raw 56 - 36 = 20.
    EXPECT_EQ(entry("0x03060013")["cores"][2], nlohmann::json::parse(R"({"core":2,"value":"56x","raw":20})"));
    // Raw 999 stands for 0 mV on this key, so -50 mV is raw 999 - 50 = 949.
    EXPECT_EQ(entry("0x030D0012")["keys"][0], nlohmann::json::parse(R"({"key":"offset","value":"-50 mV","raw":949})"));
    // Readings, actions, presets and constants are no settings.
    for (const char* id : {"0x06030012", "0x10070002", "0x0B060055", "0x00060001", "0x030600F0"})
        EXPECT_TRUE(entry(id).is_null()) << id;

    // What would change on a fresh board; nothing changes yet.
    const std::string freshList = On("b", {"items", "list"}).out;
    // 73 saved settings less the nine changed on board "a" leave the 64 that a fresh board already
    // holds. Those are counted in the note and get no row of their own, so core 1 and the BCLK
    // frequency must not appear.
    Expect("b", {{{"items", "load", Profile().string(), "--dry-run"}, 0,
                  {"0x03060013 | Performance Core Ratio | core 2 | 53x | 56x | 0x14 | would be set | -",
                   "0x030D0012 | Global Core SVID Voltage | offset | 0 mV | -50 mV | 0x3B5 | would be set | -",
                   "0x04070070 | SYS Fan | - | Auto | PWM | 0x1 | would be set | -"},
                  {"bsp items: note: 64 settings already held the profile's values"},
                  {"| core 1 |", "BCLK Frequency"}}});
    // The dry run reported rows as "would be set"; an identical listing shows that none of them
    // reached the board.
    EXPECT_EQ(On("b", {"items", "list"}).out, freshList);

    Expect("b", {{{"items", "load", Profile().string()}, 0,
                  {"0x03060013 | Performance Core Ratio | core 2 | 53x | 56x | 0x14 | ok | 56x",
                   "0x10080003 | Fast Boot | - | Disabled | Auto | 0x1 | ok | Auto"},
                  {"64 settings already held"}}});
    const ToolRun listA = On("a", {"items", "list"});
    const ToolRun listB = On("b", {"items", "list"});
    EXPECT_EQ(listA.out, listB.out);
    // Without this, the two lists would also be equal if both boards had simply stayed at their
    // initial values.
    EXPECT_NE(listB.out, freshList);
    // Loaded again, it changes nothing.
    Expect("b", {{{"items", "load", Profile().string()}, 0, {}, {"73 settings already held the profile's values"}}});
}

TEST_F(BspItemsProfile, APerCoreRatioProfileAppliesThroughTheHostsProtocol) {
    Expect("a", {{{"items", "set", "Performance Core Ratio:3=57x"}, 0, {}, {}},
                 {{"items", "save", "-"}, 0, {R"("core": 3,)"}, {}}});
    // Saving to "-" puts the profile on standard output, and the captured text becomes the file
    // that the shell redirects into the load.
    std::ofstream(Profile()) << On("a", {"items", "save", "-"}).out;
    // Read from standard input.
    const ToolRun load = bsp_test::RunTool(
        "/bin/sh", {"-c", bsp_test::Quote(BSP_TOOL_PATH) + " items load - --board " + bsp_test::Quote(Board("b").string()) +
                              " <" + bsp_test::Quote(Profile().string())},
        scratch_.Path());
    ASSERT_EQ(load.exitCode, 0) << load.err;
    // 57x is raw 57 - 36 = 21, shown as 0x15.
    EXPECT_TRUE(Has(bsp_test::Cells(load.out), "0x03060013 | Performance Core Ratio | core 3 | 53x | 57x | 0x15 | ok | 57x"))
        << load.out;
    std::string error;
    // Opened in the test's own process once the tool has exited, so the checks read what was saved
    // in the state directory and not what the tool printed.
    auto b = board::Board::Open(Board("b"), error);
    ASSERT_TRUE(b) << error;
    // The processor's limit for core 3 (committed with apply) and the firmware's saved ratio
    // with the per-core mode (committed with store): what the selector protocol leaves.
    EXPECT_EQ(b->GetMachine().Cpu().Msr(0x1AD) >> 24 & 0xFF, 57u);
    std::vector<uint8_t> ocmr;
    board::PlatformFirmware::Of(*b)->Variables().GetVariable(
        u"VARSTORE_OCMR_SETTINGS_NAME", *board::Guid::Parse(board::kOcmrGuidText), nullptr, &ocmr);
    // Core k's saved ratio is at 0x35 + k, so 0x3C is the last byte for cores 0..7. The assertion
    // stops the test before a shorter variable is indexed past its end.
    ASSERT_GT(ocmr.size(), 0x3Cu);
    EXPECT_EQ(ocmr[0x34], 2);
    // The firmware keeps the ratio itself, 57, and not the item's raw value 21.
    EXPECT_EQ(ocmr[0x35 + 3], 57);
}

TEST_F(BspItemsProfile, EntriesThisBoardCannotTakeAreReportedAndSkippedOrRefuseAStrictLoad) {
    // The first and last entries can be applied; the four between them each fail for a different
    // reason: unknown id, value out of range, a name that does not match the id, and a core the
    // item lacks.
    WriteProfile(nlohmann::json::parse(R"({"format":"bsp-items-profile","version":1,"items":[
        {"id":"0x10080003","name":"Fast Boot","value":"Auto","raw":1},
        {"id":"0x0BADF00D","name":"Turbo Button","value":"On","raw":1},
        {"id":"0x030600FD","name":"CPU Cache Ratio","value":"99x","raw":91},
        {"id":"0x10080004","name":"Fast Boot After G3","value":"Fast Boot","raw":1},
        {"id":"0x03060015","name":"Efficient Core Ratio","cores":[{"core":9,"value":"45x","raw":37}]},
        {"id":"0x0E080020","name":"CPU Load-line Calibration","raw":1}]})"));
    // The range message ends in a line break here to pin its end: the hint about --force that a
    // set adds does not follow in a load.
    const std::vector<std::string> skipped = {
        "no item with id 0x0BADF00D",
        "'99x' for CPU Cache Ratio (0x030600FD) is outside its range: 8x..80x (raw 0..72)\n",
        "Boot mode afer G3 (0x10080004) is not 'Fast Boot After G3' on this board",
        "Efficient Core Ratio (0x03060015) has no core '9' (cores 0..7)"};
    const ToolRun strict = On("a", {"items", "load", Profile().string(), "--strict"});
    EXPECT_EQ(strict.exitCode, 1);
    for (const std::string& s : skipped) EXPECT_TRUE(Has(strict.err, "bsp items: " + s)) << strict.err;
    EXPECT_TRUE(Has(strict.err, "the profile was not applied: nothing was set (--strict)")) << strict.err;
    // Fast Boot was a valid entry, yet it is still Disabled: with --strict one bad entry holds
    // back the good ones too. That also leaves the board unchanged for the lenient load below.
    Expect("a", {{{"items", "get", "0x10080003"}, 0, {"Fast Boot | Disabled"}, {}}});

    const ToolRun lenient = On("a", {"items", "load", Profile().string()});
    // Skipped entries are warnings, so the load still exits with 0.
    EXPECT_EQ(lenient.exitCode, 0) << lenient.err;
    for (const std::string& s : skipped) EXPECT_TRUE(Has(lenient.err, "warning: skipped: " + s)) << lenient.err;
    const std::string cells = bsp_test::Cells(lenient.out);
    EXPECT_TRUE(Has(cells, "0x10080003 | Fast Boot | - | Disabled | Auto | 0x1 | ok | Auto")) << cells;
    EXPECT_TRUE(Has(cells, "0x0BADF00D | - | - | - | On | - | skipped | -")) << cells;
    // An entry without a unit value gives its raw value.
    EXPECT_TRUE(Has(cells, "0x0E080020 | CPU Load-line Calibration | - | Level 4 | Level 2 | 0x1 | ok | Level 2")) << cells;
}

TEST_F(BspItemsProfile, FilesThatAreNoProfilesAreRefused) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The cases go from the outside in: text that is no JSON, then the format, the version, an
    // item without an id, and a value of the wrong type. Messages count items from 1.
    const Case cases[] = {
        {"not json", "is not JSON"},
        {R"({"format":"something else"})", "not an item profile"},
        {R"({"format":"bsp-items-profile","version":2,"items":[]})", "a profile of a version this bsp does not read"},
        {R"({"format":"bsp-items-profile","version":1,"items":[{"name":"x"}]})", "item 1 of the profile has no \"id\""},
        {R"({"format":"bsp-items-profile","version":1,"items":[{"id":"0x10080003","value":5}]})",
         "item 1 of the profile: \"value\" is not a text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Opening the stream truncates the file, so nothing of the previous case's text is left
        // behind.
        std::ofstream(Profile()) << c.text;
        const ToolRun r = On("a", {"items", "load", Profile().string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(Has(r.err, c.error)) << r.err;
    }
    Expect("a", {{{"items", "load", (dir_.Path() / "missing.json").string()}, 1, {}, {"missing.json"}}});
}

}  // namespace
