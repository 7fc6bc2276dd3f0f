// bsp flash and bsp capsule end to end: the tool loads the 64-bit plug-in on the board model
// kept in a state directory, so an update is seen by the next command.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "board/firmware/capsule.h"
#include "board/firmware/flash_smi/flash_firmware.h"
#include "board/profile/board.h"
#include "tools/bsp/romwriter_host.h"
#include "board/profile/firmware_image.h"
#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using bsp_test::RunTool;
using bsp_test::Slurp;
using bsp_test::ToolRun;

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

class BspFlash : public ::testing::Test {
  protected:
    ToolRun Bsp(std::vector<std::string> args) {
        args.insert(args.end(), {"--board", (board_.Path() / "state").string()});
        return RunTool(BSP_TOOL_PATH, args, scratch_.Path());
    }
    ToolRun CapsuleTool(std::vector<std::string> args) {
        args.insert(args.begin(), "capsule");
        return RunTool(BSP_TOOL_PATH, args, scratch_.Path());
    }
    fs::path File(const char* name) { return scratch_.Path() / name; }

    bsp_test::TempDir board_;
    bsp_test::TempDir scratch_;
};

TEST_F(BspFlash, InfoShowsThePluginAndTheRunningFirmware) {
    const ToolRun r = Bsp({"flash", "info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("QUOR_mb                          ORBIT-K410-MAXI-X5"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("QUOR_flash_size                  0x01000000"), std::string::npos);
    EXPECT_NE(r.out.find("model ORBIT-K410-MAXI-X5, brand ORVO, project Z3907"), std::string::npos);
    EXPECT_NE(r.out.find("Get current ME version successfully."), std::string::npos) << r.out;
}

TEST_F(BspFlash, CapsuleFromAnImageThenCheckAndUpdate) {
    board::image::ImageOptions options;
    options.seed = 11;
    WriteFile(File("new.bin"), board::image::BuildImage(options));
    ToolRun r = CapsuleTool({"make", File("new.bin").string(), "-o", File("new.CAP").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fs::file_size(File("new.CAP")), 0x1001000u);

    r = Bsp({"flash", "check", File("new.CAP").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("check: 0x00000000 (success)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("message: Image validation sucessfully completed. "), std::string::npos);
    EXPECT_NE(r.out.find("blocks: 2773"), std::string::npos) << r.out;

    r = Bsp({"flash", "update", File("new.CAP").string(), "--flags", "ftm"});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("update: 0x00000000 (success)"), std::string::npos) << r.out;
    // stderr is a file here: plain progress lines, no bar redrawn with carriage returns.
    EXPECT_NE(r.err.find("progress: 100%  2773/2773 blocks\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;

    // The next command sees the new flash.
    r = Bsp({"flash", "read", File("back.bin").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string back = Slurp(File("back.bin"));
    const std::string wanted = Slurp(File("new.bin"));
    ASSERT_EQ(back.size(), wanted.size());
    const uint32_t main = board::image::GetArea("FV_MAIN").offset;
    EXPECT_EQ(back.substr(main, board::image::GetArea("FV_MAIN").size),
              wanted.substr(main, board::image::GetArea("FV_MAIN").size));
    EXPECT_EQ(back.substr(0, 0x500000), std::string(0x500000, '\0'));
}

TEST_F(BspFlash, CallerAndNamedFlags) {
    ASSERT_EQ(CapsuleTool({"make", "default", "-o", File("d.CAP").string()}).exitCode, 0);
    ToolRun r = Bsp({"flash", "check", File("d.CAP").string(), "--flags", "partial"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("blocks: 4"), std::string::npos) << r.out;
    r = Bsp({"flash", "check", File("d.CAP").string(), "--flags", "0x100|user-main"});
    EXPECT_NE(r.out.find("blocks: 69"), std::string::npos) << r.out;
    r = Bsp({"flash", "check", File("d.CAP").string(), "--caller", "0x2102"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("0x80000022 (the caller identifier is not accepted)"), std::string::npos)
        << r.out;
    r = Bsp({"flash", "update", File("d.CAP").string(), "--caller", "0x101"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("note: the plug-in wrote nothing"), std::string::npos) << r.out;
    r = Bsp({"flash", "check", File("d.CAP").string(), "--flags", "bogus"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("unknown flag 'bogus'"), std::string::npos) << r.err;
}

TEST_F(BspFlash, BadFilesGetAClearMessage) {
    WriteFile(File("short.CAP"), std::vector<uint8_t>(0x1000000, 0xFF));
    std::vector<uint8_t> wrongGuid = board::capsule::Make(board::image::DefaultImage());
    wrongGuid[0] ^= 0xFF;
    WriteFile(File("guid.CAP"), wrongGuid);
    struct Case {
        std::string path;
        const char* text;
    };
    for (const Case& c : {Case{File("short.CAP").string(), "a capsule is 16781312 bytes"},
                          Case{File("guid.CAP").string(), "wrong capsule GUID"},
                          Case{File("missing.CAP").string(), "cannot open"}}) {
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
    capsule[0x1000 + 0x800000] ^= 1;  // after the check value was taken
    WriteFile(File("bad.CAP"), capsule);
    const ToolRun r = Bsp({"flash", "check", File("bad.CAP").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("0x80001002"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("message: Security verification failed."), std::string::npos) << r.out;
}

TEST_F(BspFlash, AnUpdateThatRewritesTheNvramSaysSoBeforeItStarts) {
    ASSERT_EQ(CapsuleTool({"make", "default", "-o", File("d.CAP").string()}).exitCode, 0);
    const char* note = "erases the NVRAM areas NVRAM (0x500000-0x52FFFF) and NVRAM_BACKUP "
                       "(0x530000-0x55FFFF)";
    struct Case {
        const char* action;
        const char* flags;
        bool warns;
    } cases[] = {
        {"update", "0", true},         {"update", "partial", false},
        {"update", "partial,clear-nv", true}, {"check", "0", true},
        {"check", "partial", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " --flags " + c.flags);
        const ToolRun r = Bsp({"flash", c.action, File("d.CAP").string(), "--flags", c.flags});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const size_t at = r.out.find(note);
        EXPECT_EQ(at != std::string::npos, c.warns) << r.out;
        if (c.warns && std::string(c.action) == "update") {
            EXPECT_LT(at, r.out.find("update: 0x")) << "the note comes before the update";
        }
    }
}

TEST_F(BspFlash, AnInterruptedUpdateIsShownByInfoAndCheck) {
    const fs::path state = board_.Path() / "state";
    ASSERT_EQ(CapsuleTool({"make", "default", "-o", File("d.CAP").string()}).exitCode, 0);
    for (const char* action : {"info", "check"}) {
        const ToolRun r = action == std::string("info")
                              ? Bsp({"flash", "info"})
                              : Bsp({"flash", "check", File("d.CAP").string()});
        EXPECT_EQ(r.out.find("interrupted"), std::string::npos) << r.out;
    }
    {
        // The power fails part-way through an update run by the plug-in on this board.
        std::string error;
        std::unique_ptr<board::Board> b = board::Board::Open(state, error);
        ASSERT_NE(b, nullptr) << error;
        b->Install();
        bsp::RomwriterPlugin plugin;
        ASSERT_TRUE(plugin.Load()) << plugin.error;
        *plugin.callerId = 0x0102;
        std::vector<uint8_t> capsule = board::capsule::Make(board::image::DefaultImage());
        ASSERT_EQ(plugin.checkBiosImage(capsule.data(), 0, 0), 0u);
        board::FlashChip& chip = board::FlashFirmware::Of(*b)->Chip();
        chip.CutPowerAfter(110);  // the NVRAM areas are erased, FV_US_MAIN is not signed
        plugin.updateBiosFirmware(capsule.data(), 0, 0);
        ASSERT_TRUE(chip.PowerLost());
        chip.ClearFaults();
        ASSERT_TRUE(b->Save(error)) << error;
    }
    for (const char* action : {"info", "check"}) {
        SCOPED_TRACE(action);
        const ToolRun r = action == std::string("info")
                              ? Bsp({"flash", "info"})
                              : Bsp({"flash", "check", File("d.CAP").string()});
        // The flash alone loses power here, so the plug-in still clears the CMOS marker: the
        // unsigned volume is what shows.
        EXPECT_NE(r.out.find("warning: a firmware update was interrupted (FV_US_MAIN has no "
                             "signature)"),
                  std::string::npos)
            << r.out;
    }
    // Run again to the end, the update clears the warning.
    ASSERT_EQ(Bsp({"flash", "update", File("d.CAP").string()}).exitCode, 0);
    EXPECT_EQ(Bsp({"flash", "info"}).out.find("interrupted"), std::string::npos);
    {
        // A real power cut also stops the plug-in before it clears its CMOS marker.
        std::string error;
        std::unique_ptr<board::Board> b = board::Board::Open(state, error);
        ASSERT_NE(b, nullptr) << error;
        b->GetMachine().Ports().Write(0x70, 0x6E, 1);
        b->GetMachine().Ports().Write(0x71, 0x5A, 1);
        ASSERT_TRUE(b->Save(error)) << error;
    }
    EXPECT_NE(Bsp({"flash", "info"}).out.find("interrupted (the update marker is still set"),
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
    for (int i = 0; i < 2; ++i) {
        const std::string state = (scratch.Path() / ("board" + std::to_string(i))).string();
        std::vector<std::string> args = {"flash", "update", cap, "--flags", "ftm", "--board", state};
        if (i == 1) args.insert(args.end(), {"--plugin", dll.string()});
        const ToolRun r = RunTool(BSP_TOOL_PATH, args, scratch.Path());
        ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
        outputs[i] = r.out;
        flashes[i] = Slurp(fs::path(state) / "flash.bin");
    }
    EXPECT_NE(outputs[1].find("update: 0x00000000 (success)"), std::string::npos) << outputs[1];
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(flashes[1].size(), 0x1000000u);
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
    ToolRun r = RunTool(BSP_TOOL_PATH, {"--board", state.string(), "flash", "info"}, scratch_.Path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("board state directory " + state.string() + ": not a directory"),
              std::string::npos)
        << r.err;
    r = RunTool(BSP_TOOL_PATH, {"--board", (board_.Path() / "fresh").string(), "flash", "info"},
                scratch_.Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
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
