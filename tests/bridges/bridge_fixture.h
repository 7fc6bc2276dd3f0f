#pragma once
// A bridge test: the test's own board state directory, a private mount namespace for the
// process (the mounts of a case end with it, whatever happens), a bridge started as the user
// starts it (bsp ... mount DIR) and the OS's tools run against it through the shell.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "tools/tool_runner.h"

namespace bsp_test {

// Why the machine cannot run FUSE mounts in a private mount namespace; empty when it can.
std::string WhyNoBridges();

// A program the case runs, as BSP_NEEDS wants it.
std::string NotInstalled(const std::string& program);
#define BSP_NEEDS_PROGRAM(name) \
    BSP_NEEDS(::bsp_test::HasProgram(name), ::bsp_test::NotInstalled(name))

// One write(2) of `bytes` to `path` opened with `flags` (a pwrite(2) at `offset` when it is
// not negative): 0, or the errno of the open or the write.
int WriteOnce(const std::string& path, const std::vector<uint8_t>& bytes, int flags,
              off_t offset = -1);

class BridgeTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path State() const { return dir_.Path() / "state"; }
    std::filesystem::path Scratch() const { return dir_.Path(); }
    // A new directory in the scratch directory.
    std::filesystem::path MakeDir(const std::string& name);

    // bsp on the test's board.
    ToolRun Bsp(std::vector<std::string> args);
    // A shell command line with the scratch directory as its working directory.
    ToolRun Shell(const std::string& command);

    struct Mount {
        pid_t pid = -1;
        std::filesystem::path dir;
        std::filesystem::path err;  // its standard error
    };
    // Starts `bsp ARGS DIR --board STATE` and waits until DIR is a mount of type `fstype`;
    // fails the test (pid -1) when the bridge ends first or takes longer than a few seconds.
    Mount StartMount(const std::vector<std::string>& args, const std::filesystem::path& dir,
                     const std::string& fstype);
    // Sends `signal` and waits; returns the exit status as a shell gives it (128 + signal
    // for a death by signal). A mount a killed bridge left behind is detached.
    int StopMount(Mount& mount, int signal = SIGTERM);
    static bool Mounted(const std::filesystem::path& dir, const std::string& fstype = "");

    TempDir dir_;
    std::vector<Mount> mounts_;
};

}  // namespace bsp_test
