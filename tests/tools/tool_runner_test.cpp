// The runner the tool tests start programs with: a run that goes over its time is killed with
// everything it started, and the test fails saying so instead of waiting for ctest's limit.
#include "tool_runner.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/board_fixture.h"

namespace {

// Ended: no such process, or one that only waits to be reaped.
bool Ended(pid_t pid) {
    std::string stat = bsp_test::Slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0);
}

TEST(ToolRunner, ARunOverItsTimeIsKilledWithWhatItStartedAndFails) {
    bsp_test::TempDir scratch;
    const std::string pidFile = (scratch.Path() / "pid").string();
    const auto start = std::chrono::steady_clock::now();
    bsp_test::ToolRun r{};
    EXPECT_NONFATAL_FAILURE(
        r = bsp_test::RunTool("/bin/sh", {"-c", "sleep 60 & echo $! >" + pidFile + "; wait"},
                              scratch.Path(), "", std::chrono::milliseconds(200)),
        "did not finish within 0.2 s and was killed");
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const std::string pid = bsp_test::Slurp(pidFile);
    ASSERT_FALSE(pid.empty()) << "the run was killed before it started anything";
    const pid_t started = std::stoi(pid);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = Ended(started);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone) << "what the run started is still running";
}

}  // namespace
