/*
 * Runs programs through the shell and hands back their exit codes and captured output, with small
 * text searches for checking that output. RunTool quotes each argument and redirects the two
 * streams to files, while RunBspLine leaves its words to the shell and reads one merged stream
 * from a pipe. The capture files have fixed names, so a later run in the same scratch directory
 * overwrites them after their text has been copied into the result.
 */
#include "tool_runner.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace bsp_test {

namespace fs = std::filesystem;

namespace {
// A status that is no normal exit, such as an end by a signal or the -1 of a failed call, gives
// -1.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
}  // namespace

std::string Slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Quote(const std::string& word) {
    std::string q = "'";
    // Single quotes allow no escape inside, so the string is closed, an escaped quote added and
    // the string reopened: a'b becomes 'a'\''b'.
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

ToolRun RunTool(const fs::path& program, const std::vector<std::string>& args,
                const fs::path& scratch, const std::string& environment) {
    // The environment stays unquoted so that the shell reads NAME=value as an assignment.
    std::string command = environment + " " + Quote(program.string());
    for (const std::string& a : args) command += " " + Quote(a);
    const fs::path out = scratch / "stdout.txt";
    const fs::path err = scratch / "stderr.txt";
    command += " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    const int status = std::system(command.c_str());
    return {ExitCodeOf(status), Slurp(out), Slurp(err)};
}

int RunBspLine(const std::string& words, std::string* out) {
    const std::string command = Quote(BSP_TOOL_PATH) + " " + words + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    out->clear();
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out->append(buffer, n);
    return ExitCodeOf(pclose(pipe));
}

bool CompanionBuilt() {
    const fs::path bin = fs::path(BSP_TOOL_PATH).parent_path();
    return fs::exists(bin / "bsp-items32") ||
           fs::exists(bin / ".." / ".." / "x86" / "bin" / "bsp-items32");
}

std::string Row(const std::string& table, const std::string& id) {
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        // The space keeps id 1 from matching the row of id 10.
        if (line.rfind(id + " ", 0) == 0) return line;
    }
    return "";
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace bsp_test
