// bsp flash and bsp capsule end to end: the tool loads the 64-bit plug-in on the board model
// kept in a state directory, so an update is seen by the next command.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/firmware/capsule.h"
#include "board/firmware/flash_smi/flash_firmware.h"
#include "board/profile/board.h"
#include "tools/core/romwriter_host.h"
#include "board/profile/firmware_image.h"
#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using bsp_test::RunTool;
using bsp_test::Slurp;
using bsp_test::ToolRun;

// Takes raw bytes and opens the file in binary mode, replacing what was there. Nothing reports a
// failed write, so a broken fixture file shows up only through the tool's answer about it.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Each test gets its own fixture, so it starts on a board with no stored state. Within one test
// the commands share the same state directory, and what one update leaves there is what the next
// command reads; the order of the calls therefore matters.
class BspFlash : public ::testing::Test {
  protected:
    // The argument list is taken by value because the board option is appended to it. The state
    // directory is only named here, not created: the tool accepts a path that does not exist yet.
    ToolRun Bsp(std::vector<std::string> args) {
        args.insert(args.end(), {"--board", (board_.Path() / "state").string()});
        return RunTool(BSP_TOOL_PATH, args, scratch_.Path());
    }
    // Capsule commands work on files alone, so they get the group name in front and no --board
    // option.
    ToolRun CapsuleTool(std::vector<std::string> args) {
        args.insert(args.begin(), "capsule");
        return RunTool(BSP_TOOL_PATH, args, scratch_.Path());
    }
    fs::path File(const char* name) { return scratch_.Path() / name; }
    // The closure holds a pointer to the fixture, so it may only be used while the test is
    // running.
    bsp_test::ToolRunner Runner() {
        return [this](const std::vector<std::string>& args) { return Bsp(args); };
    }

    // The board state lives apart from the scratch files, so capsules, images and captured output
    // never land in the state directory.
    bsp_test::TempDir board_;
    bsp_test::TempDir scratch_;
};

TEST_F(BspFlash, InfoAndLayoutOfTheRunningFirmware) {
    ASSERT_EQ(CapsuleTool({"make", "default", "-o", File("d.CAP").string()}).exitCode, 0);
    // Each row gives the arguments, the exit status, text wanted on standard output, text wanted
    // on standard error, text that must be absent, and JSON values by pointer. Area ends are
    // inclusive: FV_MAIN runs from 0x6D0000 to 0xCBFFFF, so its size is 0xCC0000 - 0x6D0000 =
    // 0x5F0000 bytes, which is 6080 KiB.
    bsp_test::CheckInvocations(Runner(), {
        {{"flash", "info"}, 0,
         {"QUOR_mb                           ORBIT-K410-MAXI-X5\n",
          "QUOR_flash_size                   0x01000000\n",
          "running firmware:\n  model          ORBIT-K410-MAXI-X5\n  brand          ORVO\n  project        Z3907\n",
          "Get current ME version successfully."}},
        {{"flash", "info", "--json"}, 0, {}, {}, {},
         {{"/exports/QUOR_mb", "ORBIT-K410-MAXI-X5"}, {"/exports/QUOR_flash_size", 16777216},
          {"/exports/QUOR_caller_id", "0x00000102"}, {"/running_firmware/project", "Z3907"},
          {"/management_engine/result", "success"}}},
        {{"flash", "layout"}, 0,
         {"  START     END           SIZE  CONTENT\n",
          "NVRAM_BACKUP                0x530000  0x55FFFF   192 KiB  NVRAM store\n",
          "FV_MAIN                     0x6D0000  0xCBFFFF  6080 KiB  firmware volume\n"}},
        {{"flash", "layout", File("d.CAP").string(), "--json"}, 0, {}, {}, {},
         {{"/areas/0/name", "ME"}, {"/areas/8/name", "FV_MAIN"}, {"/areas/8/start", 0x6D0000},
          {"/areas/8/end", 0xCBFFFF}, {"/areas/8/size", 0x5F0000}, {"/areas/8/content", "firmware volume"}}},
        {{"flash", "layout", File("missing.bin").string()}, 1, {}, {"bsp flash: ", "missing.bin"}},
    });
}

// The update is tried on the board in memory: check shows exactly the ranges it would write.
TEST_F(BspFlash, CheckShowsTheRangesAnUpdateChanges) {
    std::vector<uint8_t> image = board::image::DefaultImage();
    // XOR with 0xFF changes the byte whatever its value. One byte is enough to report a whole 4
    // KiB block: 0x700010 rounds down to 0x700000, and the range ends at 0x700FFF.
    image[0x700010] ^= 0xFF;  // inside FV_MAIN
    WriteFile(File("new.bin"), image);
    ASSERT_EQ(CapsuleTool({"make", File("new.bin").string(), "-o", File("new.CAP").string()}).exitCode, 0);
    const std::string cap = File("new.CAP").string();
    // With partial the changed byte is outside what gets written, so the same capsule reports no
    // changes. Flags may be numbers or names, joined by a comma or a bar: 0x100 reads back as
    // partial. Exit status 2 marks a bad command line, 1 a failure of the operation; 4294967296 is
    // 2^32, one more than 32 bits can hold.
    bsp_test::CheckInvocations(Runner(), {
        {{"flash", "check", cap}, 0,
         {"check: 0x00000000 (success)\nmessage: Image validation sucessfully completed. \n"
          "blocks: 2773\n",
          "FV_MAIN  0x700000  0x700FFF  4 KiB\n"},
         {"an update with these flags: the NVRAM areas NVRAM (0x500000-0x52FFFF) and "
          "NVRAM_BACKUP (0x530000-0x55FFFF) are erased and the capsule's written in their place: "
          "every stored setting is replaced (--flags partial keeps them)"}},
        {{"flash", "check", cap, "--flags", "partial"}, 0,
         {"blocks: 4\n", "changes: none"}, {"are kept (partial)"}, {"FV_MAIN  0x"}},
        {{"flash", "check", cap, "--flags=0x100|user-main", "--json"}, 0, {}, {}, {},
         {{"/blocks", 69}, {"/flags", "partial,user-main"}, {"/erases_nvram", false},
          {"/changes", nlohmann::json::array()}}},
        {{"flash", "check", cap, "--json"}, 0, {}, {}, {},
         {{"/check/result", "success"}, {"/erases_nvram", true}, {"/changes/0/area", "FV_MAIN"},
          {"/changes/0/start", 0x700000}, {"/changes/0/end", 0x700FFF}, {"/changes/0/size", 4096}}},
        // Nothing was written: the board still holds the old byte.
        {{"flash", "check", cap, "--flags", "partial,clear-nv"}, 0, {}, {"clear-nv asks for it"}},
        // Failures and refusals go to standard error.
        {{"flash", "check", cap, "--caller", "0x2102"}, 1, {},
         {"bsp flash: check: 0x80000022 (the caller identifier is not accepted)"}, {"message: "}},
        {{"flash", "check", cap, "--flags", "bogus"}, 2, {}, {"--flags: unknown flag 'bogus'"}},
        {{"flash", "check", cap, "--caller", "4294967296"}, 2, {},
         {"--caller: '4294967296' is not a 32-bit number"}},
    });
    // Opens the state directory in the test process, after the tool runs have ended, to look at
    // the flash itself and not at what the tool says about it. A shared lock is enough for
    // reading.
    std::string error;
    std::unique_ptr<board::Board> b = board::Board::Open(board_.Path() / "state", error, board::LockMode::kShared);
    ASSERT_NE(b, nullptr) << error;
    // The comparison needs a new default image, because the local one carries the flipped byte.
    EXPECT_EQ(board::FlashFirmware::Of(*b)->Image()[0x700010], board::image::DefaultImage()[0x700010]);
}

TEST_F(BspFlash, AnUpdateThatErasesTheNvramAsksFirst) {
    ASSERT_EQ(CapsuleTool({"make", "default", "-o", File("d.CAP").string()}).exitCode, 0);
    const std::string cap = File("d.CAP").string();
    const fs::path flash = board_.Path() / "state" / "flash.bin";
    // Only the start of the message is shared: the rest depends on the flags, while both refusals
    // must begin this way.
    const char* refused = "refusing to update without a terminal to confirm on: the NVRAM areas";
    bsp_test::CheckInvocations(Runner(), {
        {{"flash", "update", cap}, 1, {}, {refused, "give -y (--assume-yes) to go ahead"}},
        {{"flash", "update", cap, "--flags", "partial,clear-nv"}, 1, {}, {refused}},
    });
    // On a board that was never written there is no flash.bin, so its absence proves that neither
    // refusal saved anything. This has to be checked before the next table, whose updates create
    // the file.
    EXPECT_FALSE(fs::exists(flash)) << "a refused update writes nothing";
    // The partial update goes through without -y because it keeps the NVRAM areas, so there is
    // nothing to confirm. With --quiet the progress and the notes disappear, but the result line
    // stays on standard output.
    bsp_test::CheckInvocations(Runner(), {
        {{"flash", "update", cap, "--flags", "partial"}, 0,
         {"update: 0x00000000 (success)\nmessage: BIOS update successfully completed. \n"},
         {"this update: the NVRAM areas", "are kept (partial)"}, {"every stored setting"}},
        {{"flash", "update", cap, "-y"}, 0, {"update: 0x00000000 (success)"},
         {"this update: the NVRAM areas NVRAM (0x500000-0x52FFFF) and NVRAM_BACKUP "
          "(0x530000-0x55FFFF) are erased", "(--flags partial keeps them)",
          // stderr is a file here: plain lines naming the stage, no bar redrawn in place.
          "progress: 100%  2773/2773 blocks  "}, {"\r"}},
        {{"flash", "update", cap, "--assume-yes", "--flags", "partial,clear-nv"}, 0, {},
         {"(clear-nv asks for it; leave it out to keep them)"}},
        {{"--quiet", "flash", "update", cap, "-y"}, 0, {"update: 0x00000000"}, {},
         {"progress:", "this update"}},
    });
    EXPECT_TRUE(fs::exists(flash));
}

TEST_F(BspFlash, UpdateEventsNameTheirStage) {
    board::image::ImageOptions options;
    // A different seed gives an image that differs from the board's contents, so the update has
    // real blocks to erase and write and passes through every stage.
    options.seed = 11;
    WriteFile(File("new.bin"), board::image::BuildImage(options));
    ASSERT_EQ(CapsuleTool({"make", File("new.bin").string(), "-o", File("new.CAP").string()}).exitCode, 0);
    const ToolRun r = Bsp({"flash", "update", File("new.CAP").string(), "-y", "--json", "--flags", "ftm"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> stages;
    std::istringstream lines(r.out);
    // The progress record starts as an empty object because value() throws on a null JSON value;
    // the first comparison then uses the default of 0.
    nlohmann::json last, lastProgress = nlohmann::json::object();
    size_t count = 0;
    // Standard output holds one JSON object per line. The count goes up only after a line has been
    // read, and the last parsed object stays available after the loop for the checks on the final
    // record.
    for (std::string line; std::getline(lines, line); ++count) {
        last = nlohmann::json::parse(line);
        EXPECT_TRUE(last.contains("time")) << line;
        if (last["event"] == "progress") {
            stages.insert(last["stage"].get<std::string>());
            // The written total may stand still between two records, for example while verifying,
            // but it must not go back.
            EXPECT_LE(lastProgress.value("bytes_written", 0), last["bytes_written"].get<int>()) << line;
            lastProgress = last;
        }
    }
    // A set drops repeats and order, so this shows that each of the five stages was reported and
    // no other, not the sequence they came in.
    EXPECT_EQ(stages, (std::set<std::string>{"comparing", "erasing", "writing", "verifying", "done"}));
    EXPECT_LT(count, 700u) << "records are thinned to a few per percent";
    EXPECT_EQ(last["event"], "result");
    EXPECT_EQ(last["update"]["result"], "success");
    EXPECT_EQ(last["saved"], true);
    EXPECT_EQ(lastProgress["blocks_left"], 0);
    // 0x800000 is 8 MiB: the total must show a large rewrite, not a handful of changed blocks. The
    // next check then requires every written byte to have been verified as well.
    EXPECT_GT(lastProgress["bytes_written"].get<int>(), 0x800000);
    EXPECT_EQ(lastProgress["bytes_verified"], lastProgress["bytes_written"]);

    // The next command sees the new flash, read back through standard output too.
    const ToolRun back = Bsp({"flash", "read", "-"});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    const std::string wanted = Slurp(File("new.bin"));
    // The sizes must match before the contents are compared: substr throws when its start lies
    // beyond the end of a short string.
    ASSERT_EQ(back.out.size(), wanted.size());
    const uint32_t main = board::image::GetArea("FV_MAIN").offset;
    EXPECT_EQ(back.out.substr(main, board::image::GetArea("FV_MAIN").size),
              wanted.substr(main, board::image::GetArea("FV_MAIN").size));
    // Below 0x500000, where the NVRAM area starts, the read returns 5 MiB of zero bytes, so the
    // comparison with the input is limited to FV_MAIN.
    EXPECT_EQ(back.out.substr(0, 0x500000), std::string(0x500000, '\0'));
    bsp_test::CheckInvocations(Runner(), {
        {{"flash", "read", File("back.bin").string()}, 0, {"read: 0x00000000 (success)\n", "back.bin: 16777216 bytes\n"}},
        {{"flash", "read", File("back.bin").string(), "--json"}, 0, {}, {}, {},
         {{"/read/result", "success"}, {"/bytes", 16777216}}},
    });
    // Reading to a file and reading to standard output must give the same bytes, and reading twice
    // must not change the flash.
    EXPECT_EQ(Slurp(File("back.bin")), back.out);
}

// On a terminal the update asks; only a yes goes ahead. `script` gives bsp a terminal.
TEST_F(BspFlash, OnATerminalTheUpdateAsks) {
    BSP_NEEDS(bsp_test::HasProgram("script"), "script (bsdutils) gives the test a terminal");
    ASSERT_EQ(CapsuleTool({"make", "default", "-o", File("d.CAP").string()}).exitCode, 0);
    const fs::path state = board_.Path() / "state";
    // The reply is piped into script, which passes it to the terminal it creates for bsp. The -e
    // option makes script return the exit status of bsp, and -c takes the command as one string,
    // which is why each part is quoted by hand. The doubled backslash leaves the newline escape
    // for the shell's printf to expand.
    auto answer = [&](const char* reply) {
        const std::string line = bsp_test::Quote(BSP_TOOL_PATH) + " flash update " +
                                 bsp_test::Quote(File("d.CAP").string()) + " --board " +
                                 bsp_test::Quote(state.string());
        return RunTool("script", {"-qec", line, "/dev/null"}, scratch_.Path(),
                       std::string("printf '") + reply + "\\n' |");
    };
    ToolRun r = answer("n");
    EXPECT_EQ(r.exitCode, 1);
    // Standard error also goes to the terminal here, so the question is found in the captured
    // standard output. The terminal turns each newline into a carriage return and a newline, hence
    // the \r\n.
    EXPECT_TRUE(bsp_test::Has(r.out, "every stored setting is replaced (--flags partial keeps them).\r\n"
                                     "Go ahead with the update? [y/N] ")) << r.out;
    EXPECT_TRUE(bsp_test::Has(r.out, "update cancelled; nothing was written")) << r.out;
    EXPECT_FALSE(fs::exists(state / "flash.bin"));
    // The second answer runs on the same board; the refusal before it left no flash.bin, so the
    // file found afterwards comes from this run.
    r = answer("y");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(bsp_test::Has(r.out, "update: 0x00000000 (success)")) << r.out;
    EXPECT_TRUE(fs::exists(state / "flash.bin"));
}

// When the plug-in succeeds but the board cannot keep the result (here a full disk), the last
// word is the failure.
TEST_F(BspFlash, AFailedSaveIsTheLastWord) {
    BSP_NEEDS(geteuid() == 0 && bsp_test::HasProgram("unshare"),
              "the test mounts a small tmpfs in its own mount namespace (root and unshare)");
    ASSERT_EQ(CapsuleTool({"make", "default", "-o", File("d.CAP").string()}).exitCode, 0);
    const fs::path small = board_.Path() / "small";
    fs::create_directories(small);
    // The flash file is 16 MiB and cannot fit into 256 KiB. The mount is made inside the new
    // namespace and goes away with it, so the test has nothing to unmount. The partial flag avoids
    // the confirmation, which would stop the run before the save.
    const std::string script = "mount -t tmpfs -o size=256k tmpfs " + bsp_test::Quote(small.string()) +
                               " && " + bsp_test::Quote(BSP_TOOL_PATH) + " flash update " +
                               bsp_test::Quote(File("d.CAP").string()) + " --flags partial --board " +
                               bsp_test::Quote((small / "state").string());
    const ToolRun r = RunTool("unshare", {"-m", "sh", "-c", script}, scratch_.Path());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // The plug-in's own success is still printed, which is why the later failure has to be the
    // final message and set the exit status.
    EXPECT_TRUE(bsp_test::Has(r.out, "update: 0x00000000 (success)")) << r.out;
    // Cuts out the last line. The search starts at size - 2 to step over the closing newline: for
    // "a\nb\n" it starts at index 2, finds the newline at 1 and yields "b\n". With a single line
    // rfind returns npos, and npos + 1 is 0, which keeps the whole text.
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_EQ(last.rfind("bsp flash: the flash was written but the board state was not saved: ", 0), 0u)
        << r.err;
}

// Code bsp loads and runs is checked before it is loaded: a file others can change is refused,
// whatever it holds; a relative path is the file there, not a library search.
TEST_F(BspFlash, ThePluginIsCheckedBeforeItIsLoaded) {
    const fs::path bin = fs::path(BSP_TOOL_PATH).parent_path();
    const fs::path dir = scratch_.Path() / "plugins";
    fs::create_directories(dir);
    // The modes are set explicitly because the umask would otherwise decide what the permission
    // checks see.
    fs::permissions(dir, fs::perms(0755));
    fs::copy_file(bin / "libromwriter64.so", dir / "plugin.so");
    // The contents are not a loadable library, so a tool that tried to load the file before
    // checking its mode would give a different message.
    WriteFile(dir / "loose.so", {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    fs::permissions(dir / "plugin.so", fs::perms(0644));
    fs::permissions(dir / "loose.so", fs::perms(0666));
    const std::string state = (board_.Path() / "state").string();
    // The tool is started from the plug-in directory so that bare file names refer to it. The env
    // text comes after the cd and directly before the command, so its assignments apply to the
    // tool alone.
    auto run = [&](const std::vector<std::string>& args, const std::string& env = "") {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--board", state});
        return RunTool(BSP_TOOL_PATH, all, scratch_.Path(), "cd " + bsp_test::Quote(dir.string()) + " && " + env);
    };
    ToolRun r = run({"flash", "info", "--plugin", "loose.so"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(bsp_test::Has(r.err, "refusing to load " + (dir / "loose.so").string() + ": writable by others")) << r.err;
    r = run({"flash", "info"}, "BSP_ROMWRITER_PLUGIN=" + bsp_test::Quote((dir / "loose.so").string()));
    EXPECT_TRUE(bsp_test::Has(r.err, "writable by others")) << r.err;
    // The dynamic loader looks up a name without a slash in its library paths, not in the current
    // directory. Success here shows that the name was resolved to the file in the working
    // directory first.
    r = run({"flash", "info", "--plugin", "plugin.so"}, "LD_LIBRARY_PATH=/nonexistent");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The plug-in itself is still 0644, but whoever can write to its directory can put another
    // file in its place, so the directory's mode is enough for a refusal.
    fs::permissions(dir, fs::perms(0777));
    r = run({"flash", "info", "--plugin", "plugin.so"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(bsp_test::Has(r.err, "its directory " + dir.string() + " lets others replace it")) << r.err;
    fs::permissions(dir, fs::perms(0755));
    EXPECT_TRUE(bsp_test::Has(Bsp({"help", "flash"}).out, "runs native code"));
}

TEST_F(BspFlash, SecureFlashLeavesTheCapsuleToTheFirmware) {
    ASSERT_EQ(CapsuleTool({"make", "default", "-o", File("d.CAP").string()}).exitCode, 0);
    // Success means that the capsule was accepted, not that the flash was written; the note on
    // standard error tells the two apart.
    bsp_test::CheckInvocations(Runner(), {
        {{"flash", "update", File("d.CAP").string(), "--caller", "0x101", "-y"}, 0,
         {"update: 0x00000000 (success)"},
         {"note: the plug-in wrote nothing; the verified capsule is left to the firmware"}},
    });
}

TEST_F(BspFlash, BadFilesGetAClearMessage) {
    // This is 16777216 bytes, the size of a bare image. A capsule is 16781312 bytes, 4096 more.
    WriteFile(File("short.CAP"), std::vector<uint8_t>(0x1000000, 0xFF));
    std::vector<uint8_t> wrongGuid = board::capsule::Make(board::image::DefaultImage());
    // The GUID is at the start of the capsule, so changing byte 0 spoils it while the size stays
    // right.
    wrongGuid[0] ^= 0xFF;
    WriteFile(File("guid.CAP"), wrongGuid);
    struct Case {
        std::string path;
        const char* text;
    };
    for (const Case& c : {Case{File("short.CAP").string(), "a capsule is 16781312 bytes"},
                          Case{File("guid.CAP").string(), "wrong capsule GUID"},
                          Case{File("missing.CAP").string(), "cannot open"}}) {
        // No -y is given, and a missing confirmation also exits with 1. The message is what proves
        // that the file was rejected before any question came up.
        const ToolRun r = Bsp({"flash", "update", c.path});
        EXPECT_EQ(r.exitCode, 1) << c.path;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
    WriteFile(File("odd.bin"), std::vector<uint8_t>(1000, 0xFF));
    const ToolRun r =
        CapsuleTool({"make", File("odd.bin").string(), "-o", File("x.CAP").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("a firmware image is 16777216 bytes"), std::string::npos) << r.err;
}

TEST_F(BspFlash, CorruptedCapsuleFailsVerification) {
    std::vector<uint8_t> capsule = board::capsule::Make(board::image::DefaultImage());
    // The image starts 0x1000 bytes into the capsule, so this changes image offset 0x800000,
    // inside FV_MAIN. Size and GUID stay valid, which leaves verification as the only check that
    // can fail.
    capsule[0x1000 + 0x800000] ^= 1;  // after the check value was taken
    WriteFile(File("bad.CAP"), capsule);
    const ToolRun r = Bsp({"flash", "check", File("bad.CAP").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("bsp flash: check: 0x80001002 (secure flash not offered, or the capsule "
                         "failed verification): Security verification failed."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(BspFlash, AnInterruptedUpdateIsShownByInfoAndCheck) {
    const fs::path state = board_.Path() / "state";
    ASSERT_EQ(CapsuleTool({"make", "default", "-o", File("d.CAP").string()}).exitCode, 0);
    // The baseline: a board that was not interrupted must give no warning, or the same search
    // further down would prove nothing.
    for (const char* action : {"info", "check"}) {
        const ToolRun r = action == std::string("info")
                              ? Bsp({"flash", "info"})
                              : Bsp({"flash", "check", File("d.CAP").string()});
        EXPECT_EQ(r.err.find("interrupted"), std::string::npos) << r.err;
    }
    {
        // The power fails part-way through an update run by the plug-in on this board.
        std::string error;
        // The board is held by this process only inside these braces. It must be saved and closed
        // at their end, before the tool opens the same state directory again.
        std::unique_ptr<board::Board> b = board::Board::Open(state, error);
        ASSERT_NE(b, nullptr) << error;
        b->Install();
        bsp::RomwriterPlugin plugin;
        ASSERT_TRUE(plugin.Load()) << plugin.error;
        *plugin.callerId = 0x0102;
        std::vector<uint8_t> capsule = board::capsule::Make(board::image::DefaultImage());
        ASSERT_EQ(plugin.checkBiosImage(capsule.data(), 0, 0), 0u);
        board::FlashChip& chip = board::FlashFirmware::Of(*b)->Chip();
        // The count is tied to the order in which the plug-in works: the cut has to fall after the
        // NVRAM erase and before FV_US_MAIN is signed. If that order changes, the number must
        // change too, or the warning expected below will not appear.
        chip.CutPowerAfter(110);  // the NVRAM areas are erased, FV_US_MAIN is not signed
        // The result is ignored because the update is meant to break off; the next line checks
        // that the cut really happened.
        plugin.updateBiosFirmware(capsule.data(), 0, 0);
        ASSERT_TRUE(chip.PowerLost());
        chip.ClearFaults();
        // Saving the half-written flash is what makes the interruption visible to the separate bsp
        // processes below.
        ASSERT_TRUE(b->Save(error)) << error;
    }
    for (const char* action : {"info", "check"}) {
        SCOPED_TRACE(action);
        const ToolRun r = action == std::string("info")
                              ? Bsp({"flash", "info"})
                              : Bsp({"flash", "check", File("d.CAP").string()});
        // The flash alone loses power here, so the plug-in still clears the CMOS marker: the
        // unsigned volume is what shows.
        EXPECT_NE(r.err.find("bsp flash: warning: a firmware update was interrupted (FV_US_MAIN "
                             "has no signature)"),
                  std::string::npos)
            << r.err;
    }
    // Run again to the end, the update clears the warning.
    ASSERT_EQ(Bsp({"flash", "update", File("d.CAP").string(), "-y"}).exitCode, 0);
    EXPECT_EQ(Bsp({"flash", "info"}).err.find("interrupted"), std::string::npos);
    {
        // A real power cut also stops the plug-in before it clears its CMOS marker.
        std::string error;
        std::unique_ptr<board::Board> b = board::Board::Open(state, error);
        ASSERT_NE(b, nullptr) << error;
        // The CMOS is reached through an index port and a data port: 0x70 selects location 0x6E,
        // and the write to 0x71 then stores 0x5A there. The order cannot be swapped. The completed
        // update above has already cleared the earlier warning, so the marker is now the only sign
        // of an interruption.
        b->GetMachine().Ports().Write(0x70, 0x6E, 1);
        b->GetMachine().Ports().Write(0x71, 0x5A, 1);
        ASSERT_TRUE(b->Save(error)) << error;
    }
    EXPECT_NE(Bsp({"flash", "info"}).err.find("interrupted (the update marker is still set"),
              std::string::npos);
}

}  // namespace

namespace {

// The Windows DLL of the plug-in, run in-process by bsp, leaves the same output and the same
// flash as the shared object.
TEST(BspFlashPlugins, TheWindowsDllUpdatesTheFlashExactlyAsTheSharedObject) {
    const fs::path dll = fs::path(BSP_TOOL_PATH).parent_path() / "romwriter64.dll";
    if (!fs::exists(dll)) GTEST_SKIP() << "this tree has no romwriter64.dll";
    bsp_test::TempDir scratch;
    const std::string cap = (scratch.Path() / "board.cap").string();
    ASSERT_EQ(RunTool(BSP_TOOL_PATH, {"capsule", "make", "default", "-o", cap}, scratch.Path()).exitCode, 0);
    std::string outputs[2], flashes[2];
    // Both runs use the same capsule and flags but a new state directory each, so neither update
    // starts from the other's result. Run 0 uses the default plug-in and run 1 the DLL.
    for (int i = 0; i < 2; ++i) {
        const std::string state = (scratch.Path() / ("board" + std::to_string(i))).string();
        std::vector<std::string> args = {"flash", "update", cap, "--flags", "ftm", "-y", "--board", state};
        if (i == 1) args.insert(args.end(), {"--plugin", dll.string()});
        const ToolRun r = RunTool(BSP_TOOL_PATH, args, scratch.Path());
        ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
        outputs[i] = r.out;
        flashes[i] = Slurp(fs::path(state) / "flash.bin");
    }
    EXPECT_NE(outputs[1].find("update: 0x00000000 (success)"), std::string::npos) << outputs[1];
    // The output is compared byte for byte, so it must hold nothing that varies between runs, such
    // as the path of the state directory.
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(flashes[1].size(), 0x1000000u);
    // EXPECT_TRUE on the comparison keeps a failure from printing two 16 MiB strings.
    EXPECT_TRUE(flashes[1] == flashes[0]) << "the flash after the two updates differs";
    const ToolRun wrong = RunTool(BSP_TOOL_PATH,
                                  {"flash", "info", "--plugin", (fs::path(BSP_TOOL_PATH).parent_path() / "varsmm.efi").string(),
                                   "--board", (scratch.Path() / "board0").string()},
                                  scratch.Path());
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_NE(wrong.err.find("not a DLL"), std::string::npos) << wrong.err;
}


TEST_F(BspFlash, TheBoardOptionWorksBeforeTheCommandToo) {
    // A board directory that is a plain file shows where the option went.
    const fs::path state = board_.Path() / "plain-file";
    WriteFile(state, {1});
    // Calls RunTool directly because the fixture's helper would add a second --board at the end.
    ToolRun r = RunTool(BSP_TOOL_PATH, {"--board", state.string(), "flash", "info"}, scratch_.Path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("board state directory " + state.string() + ": not a directory"),
              std::string::npos)
        << r.err;
    // A path that does not exist is a new board, not an error; only something there that is not a
    // directory is refused.
    r = RunTool(BSP_TOOL_PATH, {"--board", (board_.Path() / "fresh").string(), "flash", "info"},
                scratch_.Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // In the second row --board takes the path as its value, so no command is left. These are all
    // mistakes in the command line and exit with 2, unlike the unusable directory above, which
    // exits with 1.
    const Case refused[] = {
        {{"--board"}, "bsp: --board needs a value (DIR)"},
        {{"--board", state.string()}, "bsp: missing command"},
        {{"--color", "flash", "info"}, "unknown option '--color'"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.message);
        r = RunTool(BSP_TOOL_PATH, c.args, scratch_.Path());
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
