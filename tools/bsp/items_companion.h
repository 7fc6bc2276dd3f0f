#pragma once
// Runs the 32-bit companion bsp-items32, which hosts the item provider, and collects its
// answer lines.
#include <filesystem>
#include <string>
#include <vector>

namespace bsp {

// bsp-items32 beside the running bsp, else in ../../x86/bin relative to it (the build trees
// build/x64/bin and build/x86/bin). Empty with the places looked at in `error` when missing.
std::filesystem::path FindItemsCompanion(std::string& error);

struct CompanionResult {
    int exitCode = -1;               // the companion's exit code; -1 when it did not exit normally
    std::vector<std::string> lines;  // its stdout, line by line
    std::string error;               // why it could not be run or did not finish
};

CompanionResult RunItemsCompanion(const std::filesystem::path& program,
                                  const std::vector<std::string>& args);

}  // namespace bsp
