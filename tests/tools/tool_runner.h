#pragma once
// Running the bsp binary from a test: quoted arguments, exit code, and the output it wrote.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/board_fixture.h"

namespace bsp_test {

struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

std::string Slurp(const std::filesystem::path& file);
std::string Quote(const std::string& word);

// How long one run may take. A run still going then is killed with everything it started, and
// the test fails saying so (exit code -1), well before the test's own time runs out.
inline constexpr std::chrono::seconds kToolTimeLimit{60};

// Runs `program args...` with an optional environment prefix; stdout and stderr kept apart in
// files of the scratch directory.
ToolRun RunTool(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::filesystem::path& scratch, const std::string& environment = "",
                std::chrono::milliseconds limit = kToolTimeLimit);

// Runs bsp with a command line given as shell words; stdout and stderr together in *out.
int RunBspLine(const std::string& words, std::string* out);

// One row of a command's table of invocations: the words after `bsp`, the exit code, texts that
// must appear on stdout and on stderr, texts that must not appear on either, and for JSON
// output the values at JSON pointers ("/blocks") of the document (or of the last line, for
// JSON Lines).
struct Invocation {
    std::vector<std::string> args;
    int exitCode = 0;
    std::vector<std::string> out = {};
    std::vector<std::string> err = {};
    std::vector<std::string> absent = {};
    std::vector<std::pair<std::string, nlohmann::json>> json = {};
};
using ToolRunner = std::function<ToolRun(const std::vector<std::string>& args)>;
// Runs each row in order (later rows may rely on what earlier ones changed).
void CheckInvocations(const ToolRunner& run, const std::vector<Invocation>& table);

// A test that needs a part of the machine (root, unshare, script's terminal): without it the
// test fails with the reason when CI=true and is skipped with the reason elsewhere.
bool InCi();
bool HasProgram(const std::string& name);
#define BSP_NEEDS(condition, reason)                    \
    do {                                                \
        if (!(condition)) {                             \
            if (::bsp_test::InCi()) FAIL() << (reason); \
            GTEST_SKIP() << (reason);                   \
        }                                               \
    } while (0)

// Whether the 32-bit companion that `bsp items` starts is built (beside bsp, or in the x86
// tree of the build layout). CI builds every tree before it tests one, so a test that needs
// the companion fails there without it.
bool CompanionBuilt();
#define BSP_NEEDS_COMPANION() \
    BSP_NEEDS(::bsp_test::CompanionBuilt(), "the 32-bit companion is not built (build the x86 tree)")

// The row of a bsp items table that starts with this id, or empty.
std::string Row(const std::string& table, const std::string& id);
bool Has(const std::string& text, const std::string& part);

// bsp on a board state directory of the test's own; it needs the 32-bit companion that the
// item commands start.
class BoardToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BSP_NEEDS_COMPANION();
    }
    std::filesystem::path GetState() const { return board_.Path() / "state"; }
    // bsp with --board naming the test's state directory.
    ToolRun Bsp(std::vector<std::string> args) {
        args.insert(args.end(), {"--board", GetState().string()});
        return RunTool(BSP_TOOL_PATH, args, scratch_.Path());
    }

    TempDir board_;
    TempDir scratch_;
};

}  // namespace bsp_test
