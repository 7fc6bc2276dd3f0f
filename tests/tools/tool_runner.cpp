#include "tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace bsp_test {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int Remaining(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Starts `sh -c command` in a process group of its own, its output to `outFd` and `errFd`.
pid_t Start(const std::string& command, int outFd, int errFd) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::setpgid(0, 0);
    // Out of the terminal's foreground group, a read of the terminal would stop the run.
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (nothing >= 0) ::dup2(nothing, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
}

// Waits for the process until the deadline; false when it is still running then.
bool WaitUntil(pid_t pid, Clock::time_point deadline, int& status) {
    // Readable once the process has ended; without it, the wait polls.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done != 0) {
            if (done < 0) status = -1;
            ended = true;
            break;
        }
        if (Remaining(deadline) == 0) break;
        if (pidFd >= 0) {
            pollfd p{pidFd, POLLIN, 0};
            ::poll(&p, 1, Remaining(deadline));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (pidFd >= 0) ::close(pidFd);
    return ended;
}

// Ends the whole process group of a run that went over its time, and says so.
int Abandon(pid_t pid, const std::string& command, std::chrono::milliseconds limit) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", std::chrono::duration<double>(limit).count());
    ADD_FAILURE() << "did not finish within " << seconds << " s and was killed: " << command;
    return -1;
}

}  // namespace

std::string Slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Quote(const std::string& word) {
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

ToolRun RunTool(const fs::path& program, const std::vector<std::string>& args,
                const fs::path& scratch, const std::string& environment,
                std::chrono::milliseconds limit) {
    std::string command = environment + " " + Quote(program.string());
    for (const std::string& a : args) command += " " + Quote(a);
    const fs::path out = scratch / "stdout.txt";
    const fs::path err = scratch / "stderr.txt";
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outFd < 0 || errFd < 0) {
        ADD_FAILURE() << "cannot make the output files in " << scratch;
        return {-1, "", ""};
    }
    const pid_t pid = Start(command, outFd, errFd);
    ::close(outFd);
    ::close(errFd);
    int status = 0;
    const int code = WaitUntil(pid, Clock::now() + limit, status) ? ExitCodeOf(status)
                                                                  : Abandon(pid, command, limit);
    return {code, Slurp(out), Slurp(err)};
}

int RunBspLine(const std::string& words, std::string* out) {
    const std::string command = Quote(BSP_TOOL_PATH) + " " + words;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = Start(command, pipeFds[1], pipeFds[1]);
    ::close(pipeFds[1]);
    out->clear();
    const Clock::time_point deadline = Clock::now() + kToolTimeLimit;
    char buffer[4096];
    for (;;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, Remaining(deadline)) <= 0) break;
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out->append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    return WaitUntil(pid, deadline, status) ? ExitCodeOf(status)
                                            : Abandon(pid, command, kToolTimeLimit);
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
        if (line.rfind(id + " ", 0) == 0) return line;
    }
    return "";
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace bsp_test
