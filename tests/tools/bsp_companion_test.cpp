// bsp and its companion across a trust boundary: bsp runs a companion only from where an
// installation or the build put it, and only one no other user can change; it reads the
// companion's answers strictly, within bounds and a time limit, and shows the text it got
// escaped (JSON keeps it exact). The companions here are small scripts in an installed
// layout: PREFIX/bin/bsp runs PREFIX/lib/bsp/bsp-items32.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using bsp_test::Has;
using bsp_test::ToolRun;

// The ready line of a provider with one item, named as given (JSON text).
std::string Ready(const std::string& name = "Item flag") {
    // The name is pasted in unescaped, so a caller writes special characters as JSON escapes. The
    // id 393217 is 0x00060001, the item the tests ask for; the two must stay equal.
    return R"({"kind":"ready","items":[{"id":393217,"name":")" + name +
           R"(","flags":0,"default_value":0,"minimum":0,"step":0,"count":0,"option_names":null,)"
           R"("range_low":0,"range_high":0}]})";
}

// A shell word that prints the text as one line.
std::string Say(const std::string& line) { return "printf '%s\\n' " + bsp_test::Quote(line) + "\n"; }

class BspCompanion : public ::testing::Test {
  protected:
    // The tool is copied into the temporary prefix because it looks for its companion relative to
    // where it is installed. No companion is written yet: a test that wants one calls
    // WriteCompanion, and one that doesn't sees the "not found" error.
    void SetUp() override {
        fs::create_directories(Bin());
        fs::create_directories(Lib());
        fs::copy_file(BSP_TOOL_PATH, Bin() / "bsp");
    }
    fs::path Bin() const { return dir_.Path() / "prefix" / "bin"; }
    fs::path Lib() const { return dir_.Path() / "prefix" / "lib" / "bsp"; }
    fs::path Companion() const { return Lib() / "bsp-items32"; }
    // The stream is a temporary, so the script is written out and closed before its mode is set.
    // The mode is set outright to 0755 whatever the umask, since bsp refuses a companion that its
    // group or others can write.
    void WriteCompanion(const std::string& body) {
        std::ofstream(Companion()) << "#!/bin/bash\n" << body;
        fs::permissions(Companion(), fs::perms(0755));
    }
    // Puts "items" before the given words and the test's own board directory after them. The
    // environment text, such as BSP_ITEMS_TIMEOUT=0.5, goes to RunTool for this run alone.
    ToolRun Items(std::vector<std::string> args, const std::string& environment = "") {
        args.insert(args.begin(), "items");
        args.insert(args.end(), {"--board", (dir_.Path() / "state").string()});
        return bsp_test::RunTool(Bin() / "bsp", args, dir_.Path(), environment);
    }

    bsp_test::TempDir dir_;
};

TEST_F(BspCompanion, AnswersOutsideTheWireAreFailuresWithAShortEscapedExcerpt) {
    struct Case {
        std::string answer;  // what the companion says to the call
        std::string error;
    };
    const Case cases[] = {
        {R"({"kind":"answer","status":1,"value":4294967296})",
         "a malformed line from the item companion (\"value\" is not an unsigned 32-bit number): "
         "\"{\\\"kind\\\":\\\"answer\\\",\\\"status\\\":1,\\\"value\\\":4294967296}\""},
        {R"({"kind":"trace","text":"cut\u0000short"})", "(\"text\" is not a text)"},
        {R"({"kind":"trace","text":"\u12"})", "(not a JSON object)"},
        {"{\"kind\":\"trace\",\"text\":\"\xc3\x28\"}", "(not a JSON object): \"{\\\"kind\\\":\\\"trace\\\",\\\"text\\\":\\\"\\ufffd(\\\"}\""},
        {"\x1b[2J" + std::string(200000, 'x'), "(not a JSON object): \"\\u001b[2Jxxxxxxxx"},
        {"", "the item companion ended without an answer (exit code 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // The script follows the protocol up to the point under test: it sends a good ready line,
        // waits for the call line from bsp, and only then answers. A failure therefore comes from
        // the answer and not from the start.
        WriteCompanion(Say(Ready()) + "read call\n" + (c.answer.empty() ? "" : Say(c.answer)));
        const ToolRun r = Items({"get", "0x00060001"});
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Has(r.err, c.error)) << r.err;
        // The case with 200000 letters needs this bound: its excerpt must be cut, while the short
        // lines may be quoted in full.
        EXPECT_LT(r.err.size(), 400u) << "a bad line is quoted whole";
    }
}

TEST_F(BspCompanion, OutputWithoutBoundsOrWithoutEndIsCutAndTheCompanionEnded) {
    struct Case {
        std::string body;
        std::string error;
        // The default is longer than the 20 seconds the test allows, so the two size cases pass
        // only if the size limit ends them and not the clock.
        const char* timeLimit = "30";
    };
    const fs::path pidFile = dir_.Path() / "pid";
    // $$ is the pid of the shell, and the later "exec sleep" replaces that shell under the same
    // pid. Without exec, sleep would be a child with another pid and the file would name the wrong
    // process.
    const std::string notePid = "echo $$ >" + bsp_test::Quote(pidFile.string()) + "\n";
    // The first body sends 2000000 bytes with no newline, past 1 MiB (1048576). In the second each
    // line is about 1000027 bytes, just under the line limit, so only the total can stop it: 67
    // lines still fit in 64 MiB (67108864 bytes) and the 68th does not.
    const Case cases[] = {
        {"head -c 2000000 /dev/zero | tr '\\0' a\n", "the item companion wrote a line longer than 1 MiB; it was ended"},
        {"s=$(head -c 1000000 /dev/zero | tr '\\0' a)\n"
         "while :; do printf '{\"kind\":\"trace\",\"text\":\"%s\"}\\n' \"$s\" || exit; done\n",
         "the item companion wrote more than 64 MiB; it was ended"},
        // Silent, and then with its output closed: both run into the time limit.
        {notePid + Say(Ready()) + "exec sleep 30\n",
         "the item companion did not finish within 0.5 s ($BSP_ITEMS_TIMEOUT); it was ended (pid ", "0.5"},
        {notePid + Say(Ready()) + "exec >&-\nexec sleep 30\n",
         "the item companion closed its output without an answer; the item companion did not exit "
         "within its time limit; it was ended (pid ", "0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Removed before each run, so a pid left by the case before is never checked against this
        // one. The size cases write no pid file and skip the block below.
        fs::remove(pidFile);
        WriteCompanion(c.body);
        const auto start = std::chrono::steady_clock::now();
        const ToolRun r = Items({"get", "0x00060001"}, std::string("BSP_ITEMS_TIMEOUT=") + c.timeLimit);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(Has(r.err, c.error)) << r.err.substr(0, 400);
        if (fs::exists(pidFile)) {
            const pid_t pid = std::stoi(bsp_test::Slurp(pidFile));
            EXPECT_TRUE(Has(r.err, "(pid " + std::to_string(pid) + ")")) << r.err;
            // Signal 0 sends nothing and only asks whether the process exists. A process that has
            // ended but was not yet reaped still counts as existing, so killing it without waiting
            // for it could fail here.
            EXPECT_NE(::kill(pid, 0), 0) << "the companion " << pid << " is still running";
        }
    }
}

TEST_F(BspCompanion, TextFromTheCompanionIsEscapedOnTheTerminalAndExactInJson) {
    // The doubled backslashes reach the script as JSON escapes, and printf's %s leaves them alone,
    // so the line holds plain text and the control characters appear only once bsp has parsed it.
    // The two reads keep step with bsp: one for the call, one for the finish, which is answered by
    // "saved".
    WriteCompanion(Say(Ready("Evil\\u001b[31m")) + "read call\n" +
                   Say(R"({"kind":"trace","text":"\u001b]0;owned\u0007\r\n"})") +
                   Say(R"({"kind":"answer","status":1,"value":64})") + "read finish\n" +
                   Say(R"({"kind":"saved"})"));
    const ToolRun table = Items({"get", "0x00060001", "--trace"});
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_TRUE(Has(table.out, "Evil\\x1b[31m")) << table.out;
    // Compared whole: the \r\n at the end of the trace text is dropped and one newline ends the
    // line, while ESC and BEL in the middle are shown as \x1b and \x07.
    EXPECT_EQ(table.err, "trace: \\x1b]0;owned\\x07\n");
    const ToolRun json = Items({"get", "0x00060001", "--trace", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(Has(json.out, R"("name":"Evil\u001b[31m")")) << json.out;
    EXPECT_TRUE(Has(json.out, R"("trace":["\u001b]0;owned\u0007"])")) << json.out;

    // The companion may send an error in place of its ready line; its message is then the one line
    // on stderr, escaped in the same way.
    WriteCompanion(Say(R"({"kind":"error","message":"no board\u001b[2J"})") + "exit 1\n");
    const ToolRun error = Items({"list"});
    EXPECT_EQ(error.exitCode, 1);
    EXPECT_EQ(error.err, "bsp items: no board\\x1b[2J\n");
}

TEST_F(BspCompanion, OnlyTheInstallationsOwnCompanionRunsAndOnlyWhenNoOtherUserCanChangeIt) {
    // Planted where an older bsp guessed (../../x86/bin beside bin) and in the current folder.
    const fs::path marker = dir_.Path() / "ran";
    // The installed place is still empty, so any fallback search would find one of these scripts
    // and leave the marker file behind.
    for (const fs::path& planted : {dir_.Path() / "x86" / "bin" / "bsp-items32", dir_.Path() / "bsp-items32"}) {
        fs::create_directories(planted.parent_path());
        std::ofstream(planted) << "#!/bin/bash\ntouch " << bsp_test::Quote(marker.string()) << "\n";
        fs::permissions(planted, fs::perms(0755));
    }
    ToolRun r = Items({"list"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "the 32-bit item companion was not found at " + Companion().string() +
                               " (where an installed bsp keeps it)"))
        << r.err;
    EXPECT_FALSE(fs::exists(marker)) << "a planted companion ran";

    // From here on the right place holds a script that also leaves the marker, so a refusal that
    // came after starting it would show.
    std::ofstream(Companion()) << "#!/bin/bash\ntouch " << bsp_test::Quote(marker.string()) << "\n";
    struct Case {
        fs::perms companion, folder;
        std::string error;
    };
    // The first case lets others write the file, the second only its group, and both are reported
    // the same way. In the third the file is fine, but a folder anyone can write lets them swap
    // the file for another.
    const Case cases[] = {
        {fs::perms(0757), fs::perms(0755),
         "the item companion: refusing to load " + Companion().string() + ": writable by others"},
        {fs::perms(0775), fs::perms(0755),
         "the item companion: refusing to load " + Companion().string() + ": writable by others"},
        {fs::perms(0755), fs::perms(0777),
         "the item companion: refusing to load " + Companion().string() + ": its directory " + Lib().string() +
             " lets others replace it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Both modes are set in each case, so none inherits a loose mode from the one before.
        fs::permissions(Companion(), c.companion);
        fs::permissions(Lib(), c.folder);
        r = Items({"list"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(Has(r.err, c.error)) << r.err;
        EXPECT_FALSE(fs::exists(marker)) << "an untrusted companion ran";
    }
    // Both modes go back to good ones, so that ownership is the only reason left for the refusal
    // below.
    fs::permissions(Lib(), fs::perms(0755));
    fs::permissions(Companion(), fs::perms(0755));
    // Only root can give a file to another user. The skip comes last on purpose, when all the mode
    // cases have already been checked.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a companion of another user needs root to make";
    }
    ASSERT_EQ(::chown(Companion().c_str(), 65534, 65534), 0);
    r = Items({"list"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "refusing to load " + Companion().string() + ": owned by another user (uid 65534)"))
        << r.err;
    EXPECT_FALSE(fs::exists(marker));
}

TEST(BspCompanionImage, AnImageOtherUsersCanChangeIsNotLoaded) {
    BSP_NEEDS_COMPANION();
    bsp_test::TempDir dir;
    const fs::path image = dir.Path() / "hwitems32.dll";
    // Two bytes are enough, since the refusal is decided by the file's mode, which is set to be
    // writable by everyone.
    std::ofstream(image) << "MZ";
    fs::permissions(image, fs::perms(0666));
    // Named relative to the current folder: bsp names it by its absolute path.
    const ToolRun r = bsp_test::RunTool(
        "/bin/sh", {"-c", "cd " + bsp_test::Quote(dir.Path().string()) + " && " + bsp_test::Quote(BSP_TOOL_PATH) +
                              " items list --image hwitems32.dll --board state"},
        dir.Path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "the item provider image: refusing to load " + image.string() + ": writable by others"))
        << r.err;
    // The refusal comes before the board is opened, so the relative "state" directory has no
    // marker file in it.
    EXPECT_FALSE(fs::exists(dir.Path() / "state" / "board-state"));
}

}  // namespace
