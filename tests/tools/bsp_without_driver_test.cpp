// A board whose variable driver cannot start is an error the tools print, with a non-zero
// exit, and never a quiet answer from some other store: the programs run from a copy of their
// build folder that lacks libvarsmm.so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

// Copies the program and every shared object of its folder except the variable driver.
fs::path CopyWithoutDriver(const fs::path& program, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(program.parent_path())) {
        const std::string name = entry.path().filename().string();
        const bool library = name.rfind("lib", 0) == 0 && entry.path().extension() == ".so";
        if ((library && name != "libvarsmm.so") || entry.path() == program) {
            fs::copy_file(entry.path(), to / name);
        }
    }
    return to / program.filename();
}

TEST(BspWithoutTheDriver, TheToolsSayTheDriverCannotStartAndFail) {
    const fs::path companion =
        (fs::path(BSP_TOOL_PATH).parent_path() / ".." / ".." / "x86" / "bin" / "bsp-items32")
            .lexically_normal();
    BSP_NEEDS(fs::exists(companion), "the x86 tree's companion is not built");
    // An installed layout: bsp in PREFIX/bin runs the companion in PREFIX/lib/bsp, whose
    // board library the search path brings in (the loader passes over it for the 64-bit bsp).
    bsp_test::TempDir dir;
    const fs::path lib = dir.Path() / "prefix" / "lib" / "bsp";
    const fs::path lonelyCompanion = CopyWithoutDriver(companion, lib);
    const fs::path bsp = dir.Path() / "prefix" / "bin" / "bsp";
    fs::create_directories(bsp.parent_path());
    fs::copy_file(BSP_TOOL_PATH, bsp);
    const std::string environment = "LD_LIBRARY_PATH=" + bsp_test::Quote(lib.string());
    const std::string state = (dir.Path() / "state").string();
    const std::string wanted = "the board's variable driver cannot start: the variable driver " +
                               (lib / "libvarsmm.so").string() + " was not found";

    struct Case {
        fs::path program;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {bsp, {"items", "get", "0x10080003", "--board", state}},  // "Fast Boot"
        {lonelyCompanion, {"--board", state}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.string());
        const bsp_test::ToolRun r = bsp_test::RunTool(c.program, c.args, dir.Path(), environment);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(wanted), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find("Fast Boot"), std::string::npos) << "a value was made up: " << r.out;
        EXPECT_FALSE(fs::exists(dir.Path() / "state" / "board-state")) << "a failed board was kept";
    }
}

}  // namespace
