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

void CheckInvocations(const ToolRunner& run, const std::vector<Invocation>& table) {
    for (const Invocation& row : table) {
        std::string line;
        for (const std::string& a : row.args) line += " " + a;
        SCOPED_TRACE("bsp" + line);
        const ToolRun r = run(row.args);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.out << r.err;
        for (const std::string& t : row.out)
            EXPECT_TRUE(Has(r.out, t)) << t << "\n--- stdout:\n" << r.out;
        for (const std::string& t : row.err)
            EXPECT_TRUE(Has(r.err, t)) << t << "\n--- stderr:\n" << r.err;
        for (const std::string& t : row.absent) {
            EXPECT_FALSE(Has(r.out, t) || Has(r.err, t)) << t << "\n" << r.out << r.err;
        }
        if (row.json.empty()) continue;
        std::string last = r.out.substr(0, r.out.find_last_not_of('\n') + 1);
        last = last.substr(last.find_last_of('\n') + 1);
        const nlohmann::json doc = nlohmann::json::parse(last, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << r.out;
        for (const auto& [pointer, value] : row.json) {
            const nlohmann::json::json_pointer at(pointer);
            ASSERT_TRUE(doc.contains(at)) << pointer << " in " << last;
            EXPECT_EQ(doc.at(at), value) << pointer << " in " << last;
        }
    }
}

bool InCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

bool HasProgram(const std::string& name) {
    return std::system(("command -v " + Quote(name) + " >/dev/null 2>&1").c_str()) == 0;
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
