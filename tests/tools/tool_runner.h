#pragma once
// Running the bsp binary from a test: quoted arguments, exit code, and the output it wrote.
#include <filesystem>
#include <string>
#include <vector>

namespace bsp_test {

struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

std::string Slurp(const std::filesystem::path& file);
std::string Quote(const std::string& word);

// Runs `program args...` with an optional environment prefix; stdout and stderr kept apart in
// files of the scratch directory.
ToolRun RunTool(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::filesystem::path& scratch, const std::string& environment = "");

// Runs bsp with a command line given as shell words; stdout and stderr together in *out.
int RunBspLine(const std::string& words, std::string* out);

// Whether the 32-bit companion that `bsp items` starts is built (beside bsp, or in the x86
// tree of the build layout).
bool CompanionBuilt();

}  // namespace bsp_test
