// The conventions every bsp command shares, through the real binary: help on every node, the
// one-line usage error with a suggestion, global options before or after the command, exit
// codes, results on stdout and messages on stderr, failed and closed output, tables fitted
// to the terminal width, '-' for standard input and output.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "board/profile/firmware_image.h"
#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using bsp_test::Has;
using bsp_test::Quote;
using bsp_test::RunTool;
using bsp_test::ToolRun;

class BspConventions : public ::testing::Test {
  protected:
    // A fresh image for each test, so one that changes or replaces it cannot affect another.
    void SetUp() override {
        image_ = (dir_.Path() / "fw.bin").string();
        const std::vector<uint8_t>& bytes = board::image::DefaultImage();
        std::ofstream(image_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    ToolRun Run(const std::vector<std::string>& args, const std::string& env = "") {
        return RunTool(BSP_TOOL_PATH, args, dir_.Path(), env);
    }
    // A shell line, for pipes and redirections.
    ToolRun Shell(const std::string& line) {
        // Bash and not sh, because a test reads PIPESTATUS. The function lets a line say "bsp" as
        // a user would, with "$@" keeping quoted words whole, and the cd makes plain file names
        // land in the test's directory.
        return RunTool("bash",
                       {"-c", "cd " + Quote(dir_.Path().string()) + " && bsp() { " +
                                  Quote(BSP_TOOL_PATH) + " \"$@\"; }; " + line},
                       dir_.Path());
    }
    bsp_test::ToolRunner Runner() {
        // The returned function holds a pointer to the fixture, so it must be used within the test
        // that asked for it.
        return [this](const std::vector<std::string>& args) { return Run(args); };
    }
    // Only a path: nothing is created here. The first command that opens the board makes the
    // directory and says so on stderr, which matters to tests that compare stderr whole.
    std::string Board() const { return (dir_.Path() / "board").string(); }

    bsp_test::TempDir dir_;
    std::string image_;
};

TEST_F(BspConventions, HelpVersionAndUsageErrors) {
    // One text for three places: the help page, the error for an unknown command, and a call with
    // no words at all.
    const char* rootUsage = "usage: bsp [--board DIR] [--json] [--quiet] COMMAND [ARGS...]\n";
    // A row gives the words, the exit code, and then the texts to find on stdout and on stderr.
    // The texts are parts, not the whole output, so a row for "missing NAME" need not repeat the
    // usage lines that follow it.
    bsp_test::CheckInvocations(
        Runner(),
        {
            {{"--version"}, 0, {"bsp "}},
            {{"-V", "--json"}, 0, {"{\"version\":\""}},
            {{"help"},
             0,
             {rootUsage, "commands:\n", "  nvram ", "  var ", "  help ", "exit status:\n",
              "  0  done\n", "  2  wrong usage", "  3  an item answered, but not with ok\n",
              "--board DIR", "--quiet"}},
            {{"help", "help"}, 0, {"usage: bsp help [COMMAND [SUBCOMMAND]]\n"}},
            {{"help", "nvram", "set"},
             0,
             {"usage: bsp nvram set FILE NAME --attrs ATTRS (--data HEX | --file FILE)\n"
              "                     [OPTIONS]\n",
              "  --attrs ATTRS", "  --guid GUID"}},
            {{"var", "get", "--help"}, 0, {"usage: bsp var get NAME [OPTIONS]\n", "--boot-time"}},
            // One error line, one usage line, where the help is; exit code 2.
            {{"itmes"},
             2,
             {},
             {std::string("bsp: unknown command 'itmes' (did you mean 'items'?)\n") + rootUsage +
              "see 'bsp help'\n"}},
            {{"nvram", "lsit", "f.bin"},
             2,
             {},
             {"bsp nvram: unknown subcommand 'lsit' (did you mean 'list'?)\n"
              "usage: bsp nvram list|get|set|delete|check|compact [ARGS...]\nsee 'bsp help "
              "nvram'\n"}},
            {{"var", "get", "X", "--gudi", "G"},
             2,
             {},
             {"bsp var: unknown option '--gudi' (did you mean '--guid'?)\n"
              "usage: bsp var get NAME [OPTIONS]\nsee 'bsp help var get'\n"}},
            {{"var", "get"}, 2, {}, {"bsp var: missing NAME\n"}},
            {{"flash", "check", "x.cap", "--flags"},
             2,
             {},
             {"bsp flash: --flags needs a value (FLAGS)\n"}},
            {{"var", "list", "--json=maybe"}, 2, {}, {"'--json' takes no value"}},
            // An option of a command given before the command's name is told where it goes,
            // and a suggestion is never the word given.
            {{"--trace", "items", "list"},
             2,
             {},
             {"bsp items: '--trace' is an option of 'bsp items': give it after 'items'\n"
              "usage: bsp items list\n"}},
            {{"items", "list", "--trce"},
             2,
             {},
             {"bsp items: unknown option '--trce' (did you mean '--trace'?)\n"}},
            {{"var", "list", "--trace"}, 2, {}, {"bsp var: unknown option '--trace'\n"}},
            {{"help", "itmes"},
             2,
             {},
             {"bsp help: unknown command 'itmes' (did you mean 'items'?)\n"}},
            {{"--board"}, 2, {}, {"bsp: --board needs a value (DIR)\n"}},
            {{"--json", "--quiet"}, 2, {}, {"bsp: missing command\n"}},
            {{}, 2, {}, {rootUsage, "commands:\n"}},
        });
    // A usage error is three lines, not the whole help.
    const ToolRun r = Run({"nvram", "set", image_, "X"});
    EXPECT_EQ(r.exitCode, 2);
    // Compared whole, unlike the rows above, so an extra line would fail. The usage stays on one
    // line here, while "help nvram set" breaks it over two.
    EXPECT_EQ(
        r.err,
        "bsp nvram: missing --attrs\nusage: bsp nvram set FILE NAME --attrs ATTRS (--data HEX | "
        "--file FILE) [OPTIONS]\nsee 'bsp help nvram set'\n");
    EXPECT_EQ(r.out, "");
}

// Every command and subcommand the frame declares answers --help and -h with its usage.
TEST_F(BspConventions, EveryNodeHasHelp) {
    // The list of commands comes from the tool itself, so a new command is checked without being
    // added here.
    const ToolRun tree = Run({"help", "--json"});
    ASSERT_EQ(tree.exitCode, 0) << tree.err;
    std::vector<std::string> paths;
    // A std::function because the lambda calls itself by name, which a lambda held in auto cannot
    // do.
    std::function<void(const nlohmann::json&, const std::string&)> walk =
        [&](const nlohmann::json& node, const std::string& path) {
            // The node is const, and reading a missing key from a const JSON object is undefined
            // in nlohmann::json, so each node must carry "subcommands", the ones at the ends of
            // the tree included.
            for (const auto& sub : node["subcommands"]) {
                const std::string p =
                    path + (path.empty() ? "" : " ") + sub["name"].get<std::string>();
                paths.push_back(p);
                walk(sub, p);
            }
        };
    walk(nlohmann::json::parse(tree.out), "");
    // Guards the loop below, which would pass without checking anything if the tree came back
    // empty or was read wrongly.
    EXPECT_GT(paths.size(), 25u);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        std::vector<std::string> words;
        std::istringstream in(path);
        for (std::string w; in >> w;) words.push_back(w);
        for (const char* flag : {"--help", "-h"}) {
            // The flag is added for one run and taken off again, so "-h" is tried on its own and
            // not after "--help".
            words.push_back(flag);
            const ToolRun r = Run(words);
            words.pop_back();
            EXPECT_EQ(r.exitCode, 0) << r.err;
            // rfind with position 0 matches only at the very start, so the usage of this exact
            // path has to be the first thing printed.
            EXPECT_EQ(r.out.rfind("usage: bsp " + path, 0), 0u) << r.out;
        }
    }
}

TEST_F(BspConventions, GlobalOptionsGoBeforeOrAfterAnyCommand) {
    const std::string board = Board();
    const std::string cap = (dir_.Path() / "d.cap").string();
    // The order of the rows counts: "var list" expects the note about a new directory although
    // earlier rows already named the same board, so listing an image file or making a capsule must
    // not create it. The row after it expects no note. The capsule's 16781312 bytes are the
    // image's 16777216 plus 4096.
    bsp_test::CheckInvocations(
        Runner(), {
                      {{"--board", board, "nvram", "list", image_}, 0, {"NAME "}},
                      {{"nvram", "list", image_, "--board", board}, 0, {"NAME "}},
                      {{"--json", "nvram", "list", image_},
                       0,
                       {},
                       {},
                       {},
                       {{"/variables", nlohmann::json::array()}}},
                      {{"nvram", "--json", "list", image_}, 0, {"{\"variables\":[]}\n"}},
                      {{"--board", board, "capsule", "make", "default", "-o", cap},
                       0,
                       {"d.cap: capsule, 16781312 bytes\n"}},
                      {{"capsule", "image", "-o", cap, "--json", "--force"},
                       0,
                       {},
                       {},
                       {},
                       {{"/bytes", 16777216}}},
                      // The first command on a new board state directory says it made it; --quiet
                      // keeps it quiet; the next command has nothing to say.
                      {{"--board", board + "-quiet", "--quiet", "var", "list"},
                       0,
                       {"-SetupMode\n"},
                       {},
                       {"note:"}},
                      {{"var", "list", "--board", board},
                       0,
                       {"-SetupMode\n"},
                       {"bsp var: note: created board state directory " + board + "\n"}},
                      {{"var", "list", "--board", board}, 0, {}, {}, {"note:"}},
                  });
}

TEST_F(BspConventions, OutputThatFailsOrIsClosed) {
    // A full disk is a failure with a message; a reader that goes away ends bsp quietly, by
    // SIGPIPE, as it ends any filter.
    ToolRun r = Shell("bsp help >/dev/full");
    // /dev/full opens normally and fails every write with "No space left on device". Output that
    // is still buffered fails only when it is flushed, so the exit code has to be settled after
    // that.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "bsp: cannot write the output: No space left on device\n");
    r = Shell("bsp --board " + Quote(Board()) + " var list >/dev/full");
    EXPECT_EQ(r.exitCode, 1);
    // Searched and not compared whole, because the first command on this new board also writes its
    // note to stderr.
    EXPECT_TRUE(Has(r.err, "bsp: cannot write the output: No space left on device\n")) << r.err;
    // A shell reports death by a signal as 128 plus its number, and SIGPIPE is 13, hence 141.
    // PIPESTATUS[0] is the status of bsp and not of head. The image is far larger than a pipe
    // holds, so bsp is still writing when head leaves after one byte.
    r = Shell("bsp capsule image -o - | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}");
    EXPECT_EQ(r.out, "141\n");
    EXPECT_EQ(r.err, "");
}

// Text a command quotes from a file reaches the terminal escaped.
TEST_F(BspConventions, QuotedFileContentsAreEscaped) {
    const fs::path bad = dir_.Path() / "bad";
    fs::create_directories(bad);
    // Planted before any command runs, so bsp finds a marker file it does not accept and quotes
    // its contents, ESC and BEL included, in the error.
    std::ofstream(bad / "board-state") << "bsp board state 9\x1b]0;owned\x07";
    const ToolRun r = Run({"var", "list", "--board", bad.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "marker \"bsp board state 9\\x1b]0;owned\\x07\"")) << r.err;
    // The check above finds the escaped form; this one makes sure the raw ESC is not printed
    // anywhere else in the message as well.
    EXPECT_FALSE(Has(r.err, "\x1b")) << r.err;
}

// Tables fit the width they are given; a pipe without COLUMNS gets whole lines.
TEST_F(BspConventions, TablesFitTheTerminalWidth) {
    auto widest = [](const std::string& text) {
        size_t widest = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            size_t width = 0;
            // Counts characters and not bytes by skipping UTF-8 continuation bytes, which have the
            // form 10xxxxxx: the degree sign is C2 B0 and counts once.
            for (unsigned char c : line) width += (c & 0xC0) != 0x80;
            widest = std::max(widest, width);
        }
        return widest;
    };
    const std::string board = " --board " + Quote(Board());
    for (const char* command : {"board show", "help", "help flash update", "var info"}) {
        SCOPED_TRACE(command);
        // The output is captured and not sent to a terminal, so the width has to come from
        // COLUMNS. The board option goes after every command, help included, which works because
        // it is global.
        const ToolRun fitted = Shell(std::string("COLUMNS=80 bsp ") + command + board);
        ASSERT_EQ(fitted.exitCode, 0) << fitted.err;
        EXPECT_LE(widest(fitted.out), 80u) << fitted.out;
    }
    const ToolRun whole = Shell("bsp board show" + board + " | cat");
    // Proves that the table really has lines wider than 80, without which the limits checked above
    // would say nothing.
    EXPECT_GT(widest(whole.out), 80u);
    const ToolRun narrow = Shell("COLUMNS=60 bsp board show" + board);
    EXPECT_LE(widest(narrow.out), 60u) << narrow.out;
    // Narrowing may wrap or drop the text further right, but the setting, its value and the start
    // of the "now" reading stay together on one line.
    EXPECT_TRUE(Has(narrow.out, "fan.cpu                 2200 (now ")) << narrow.out;
}

// On a narrow terminal a table keeps what a person reads first: the columns that matter less
// drop out or move under their row, wrapping never parts a number from its unit, and every
// line fits; --wide (or a pipe) gives every column.
TEST_F(BspConventions, NarrowTablesKeepWhatIsReadFirst) {
    BSP_NEEDS_COMPANION();
    struct Case {
        size_t width;
        std::string command;
        std::vector<std::string> has, hasNot;
    };
    // A text that begins with \n is pinned to the start of a line, so the range must sit on its
    // own line under its row. The figures agree: raw 49800 times 0.01 MHz is 498.00, and with the
    // lower end of 40.00 that makes 538.00. "…" is ruled out where nothing may be cut short. All
    // cases share one board; the nvram case reads its flash.bin, which no step here writes, so it
    // relies on commands of earlier cases and must not move to the front.
    const Case cases[] = {
        {80,
         "items list",
         {"ID          NAME", "\n0x030D0022  CPU System Agent Voltage  ",
          "\n0x03010011  BCLK Frequency ",
          "\n            range: 40.00 MHz..538.00 MHz, step 0.01 MHz (raw 0..49800)\n"},
         {"FLAGS", "0x40000000", "…"}},
        {80,
         "items list --wide",
         {"  FLAGS\n", "  40.00 MHz..538.00 MHz, step 0.01 MHz (raw 0..49800)  "},
         {"range:"}},
        {60,
         "fans",
         {"\n            curve: 30 °C: 30 %, 50 °C: 58 %, 65 °C: 79 %,\n                   80 °C: 100 %\n",
          "SYS Fan     Auto     PWM   MotherBoard  automatic"},
         {}},
        {80, "sensors", {"MotherBoard "}, {"…"}},
        {80, "items set 0x030600FD=30x --dry-run", {"CPU Cache Ratio"}, {"…"}},
        {80, "var info", {"nv,bs,rt "}, {}},
        {80, "nvram list " + Quote(Board() + "/flash.bin"), {"\nStdDefaults  "}, {"RECORDS", "…"}},
        {80, "flash info", {"running firmware:\n  model "}, {}},
        {80, "flash layout", {"FV_MAIN "}, {}},
        {80,
         "help items set",
         {"usage: bsp items set ITEM=VALUE... | ITEM VALUE\n"
          "                     | ITEM --pair KEY=VALUE... [OPTIONS]\n",
          "\nEach ITEM=VALUE is checked before anything is sent; then presets are"},
         {}},
    };
    // The loop below looks for these at the start of a line, so a unit that is not listed here is
    // not checked.
    const std::string units[] = {"°C", "%", "mV", "V", "MHz", "rpm", "x"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun r = Shell("COLUMNS=" + std::to_string(c.width) + " bsp " + c.command +
                                " --board " + Quote(Board()));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const std::string& t : c.has) EXPECT_TRUE(Has(r.out, t)) << t << "\n" << r.out;
        for (const std::string& t : c.hasNot) EXPECT_FALSE(Has(r.out, t)) << t << "\n" << r.out;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            size_t width = 0;
            for (unsigned char ch : line) width += (ch & 0xC0) != 0x80;
            // --wide asks for every column whatever the width, so its lines may run over.
            if (!Has(c.command, "--wide")) {
                EXPECT_LE(width, c.width) << line;
            }
            lines.push_back(line);
        }
        // Starts at 1 because each line is judged together with the one before it.
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::string& before = lines[i - 1];
            // Drops the indentation. find_first_not_of gives npos for a line that is empty or all
            // spaces, and min turns that into the line's length, so substr returns an empty text
            // and does not throw.
            const std::string next = lines[i].substr(std::min(lines[i].find_first_not_of(' '), lines[i].size()));
            // Only a line that ends in a digit can have been cut between a number and its unit.
            if (before.empty() || before.back() < '0' || before.back() > '9') continue;
            for (const std::string& u : units) {
                // The unit has to end there or be followed by something other than a letter or
                // digit: after a line ending in "30", "°C: 58 %" counts as parted, but a word such
                // as "VCore" is not taken for the unit V. The size is tested first, so the index
                // stays in range, and the cast is needed because isalnum is undefined for negative
                // values.
                const bool unit = next.rfind(u, 0) == 0 && (next.size() == u.size() || !std::isalnum(static_cast<unsigned char>(next[u.size()])));
                EXPECT_FALSE(unit) << "a number parted from its unit:\n" << before << "\n" << lines[i];
            }
        }
    }
}

// '-' is standard input or output wherever a file is read or written.
TEST_F(BspConventions, DashIsStandardInputOrOutput) {
    const std::string img = Quote(image_);
    // The set reads the image from standard input and writes the changed one to standard output,
    // which becomes new.bin. The two gets then show the same value in both forms: hex text in
    // JSON, and raw bytes that od prints as 01 02.
    ToolRun r = Shell(
        "bsp nvram set - Kept --attrs nv,bs --data 0102 <" + img +
        " >new.bin && "
        "bsp nvram get new.bin Kept --json && bsp nvram get new.bin Kept --out - | od -An -tx1");
    // Has to stop the test on failure, since the steps below read new.bin.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(
        r.out, "\"name\":\"Kept\",\"attributes\":[\"nv\",\"bs\"],\"size\":2,\"data\":\"0102\"}\n"))
        << r.out;
    EXPECT_TRUE(Has(r.out, " 01 02\n")) << r.out;
    r = Shell("bsp var get SetupMode --out - --board " + Quote(Board()) + " | od -An -tx1");
    // Compared whole: one byte and nothing else, so a note about the new board must have gone to
    // stderr, or od would have printed its bytes too.
    EXPECT_EQ(r.out, " 01\n") << r.err;
    r = Shell("cat new.bin | bsp nvram list - && cat new.bin | bsp nvram check - | tail -1");
    // A pipeline's status is that of its last command, here tail, so the word "healthy" on the
    // last line is what shows the result of the check.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "Kept  8be4df61-93ca-11d2-aa0d-00e098032b8c  nv,bs")) << r.out;
    EXPECT_TRUE(Has(r.out, "healthy\n")) << r.out;
    // Both ends of "capsule make" are streams, and the layout then reads its result from standard
    // input too, so a message mixed into the output would spoil the capsule.
    r = Shell("bsp capsule make - -o - <" + img +
              " >d.cap && bsp flash layout - <d.cap --json --board " + Quote(Board()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "{\"name\":\"FV_MAIN\",\"start\":7143424")) << r.out;
    // 0x1001000 is the image of 0x1000000 bytes plus 0x1000, the same 16781312 bytes a capsule
    // written to a named file has.
    EXPECT_EQ(fs::file_size(dir_.Path() / "d.cap"), 0x1001000u);
    // Standard input can be read only once, so two dashes that both ask for it are a usage error
    // with exit code 2, and neither of them is given the data.
    r = Shell("bsp nvram set - X --attrs 3 --file - <" + img);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Has(r.err, "the image and the value cannot both come from standard input"))
        << r.err;
}

}  // namespace
