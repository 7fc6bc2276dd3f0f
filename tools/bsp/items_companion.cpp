/*
 * Finds the 32-bit helper program and runs it as a child process, collecting what it writes to
 * stdout as lines. The caller first looks up the path, then passes it on with the arguments.
 * Problems come back as text in an error string, not as exceptions from this code. The child's
 * stderr is not captured, so its messages go straight to the user.
 */
#include "tools/bsp/items_companion.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bsp {

std::filesystem::path FindItemsCompanion(std::string& error) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        error = "cannot locate the bsp program itself: " + ec.message();
        return {};
    }
    const std::filesystem::path dir = self.parent_path();
    // Tried in order, first beside the program and then in a sibling tree: from /opt/t/x64/bin the
    // second is /opt/t/x86/bin/bsp-items32.
    const std::filesystem::path candidates[] = {
        dir / "bsp-items32",
        (dir / ".." / ".." / "x86" / "bin" / "bsp-items32").lexically_normal(),
    };
    for (const auto& c : candidates) {
        if (access(c.c_str(), X_OK) == 0) return c;
    }
    error = "the 32-bit item companion bsp-items32 was not found (looked for " +
            candidates[0].string() + " and " + candidates[1].string() +
            "); build the x86 tree first";
    return {};
}

CompanionResult RunItemsCompanion(const std::filesystem::path& program,
                                  const std::vector<std::string>& args) {
    CompanionResult result;
    int out[2];
    if (pipe(out) != 0) {
        result.error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return result;
    }
    std::vector<std::string> argvStrings{program.string()};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argvStrings, which must not change or go away before execv.
    for (std::string& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        result.error = std::string("cannot start the item companion: ") + std::strerror(errno);
        close(out[0]);
        close(out[1]);
        return result;
    }
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execv(argv[0], argv.data());
        const char* why = std::strerror(errno);
        (void)!write(STDERR_FILENO, "bsp: cannot run ", 16);
        (void)!write(STDERR_FILENO, argv[0], std::strlen(argv[0]));
        (void)!write(STDERR_FILENO, ": ", 2);
        (void)!write(STDERR_FILENO, why, std::strlen(why));
        (void)!write(STDERR_FILENO, "\n", 1);
        // _exit skips the stdio buffers copied from the parent, which would otherwise be written
        // twice. The caller sees exit code 127 with an empty error.
        _exit(127);
    }
    // While the parent holds a write end open, read below would never report the end.
    close(out[1]);
    std::string buffer;
    char chunk[4096];
    for (;;) {
        // Reads to the end before waiting; a child blocked on a full pipe would otherwise never
        // exit.
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n > 0) {
            buffer.append(chunk, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.error = "the item companion stopped with signal " + std::to_string(WTERMSIG(status));
    }
    size_t start = 0;
    while (start < buffer.size()) {
        size_t end = buffer.find('\n', start);
        // A last line without a newline still counts, and empty lines are kept.
        if (end == std::string::npos) end = buffer.size();
        result.lines.push_back(buffer.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

}  // namespace bsp
