#include "tools/core/items/companion_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/common/items_wire.h"
#include "tools/core/loadable_code.h"

namespace bsp::core {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxErrorOutput = 4096;

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string SecondsText(std::chrono::milliseconds t) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(t.count()) / 1000);
    return text;
}

}  // namespace

fs::path FindCompanion(std::string& error) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        error = "cannot locate the bsp program itself: " + ec.message();
        return {};
    }
    const fs::path buildTreeBsp = fs::weakly_canonical(BSP_BUILD_TREE_BSP, ec);
    const bool buildTree = !ec && fs::equivalent(self, buildTreeBsp, ec);
    const fs::path companion = buildTree ? fs::path(BSP_BUILD_TREE_COMPANION)
                                         : self.parent_path().parent_path() / "lib" / "bsp" / "bsp-items32";
    if (!fs::exists(companion)) {
        error = "the 32-bit item companion was not found at " + companion.string() +
                (buildTree ? " (build the x86 tree first)" : " (where an installed bsp keeps it)");
        return {};
    }
    std::string problem;
    const std::string checked = CheckLoadableFile(companion.string(), problem);
    if (checked.empty()) {
        error = "the item companion: " + problem;
        return {};
    }
    return checked;
}

std::chrono::milliseconds CompanionTimeLimit() {
    if (const char* text = std::getenv("BSP_ITEMS_TIMEOUT")) {
        char* end = nullptr;
        const double seconds = std::strtod(text, &end);
        if (end != text && *end == '\0' && seconds > 0 && seconds <= 86400)
            return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    }
    return std::chrono::seconds(60);
}

std::unique_ptr<CompanionProcess> CompanionProcess::Start(const fs::path& program,
                                                          const std::vector<std::string>& args,
                                                          std::chrono::milliseconds timeLimit,
                                                          std::string& error) {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        error = Errno("cannot create a pipe");
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            if (fd >= 0) ::close(fd);
        }
        return nullptr;
    }
    std::vector<std::string> argvStrings{program.string()};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        error = Errno("cannot start the item companion");
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        return nullptr;
    }
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execv(argv[0], argv.data());
        const char* why = std::strerror(errno);
        (void)!::write(STDERR_FILENO, why, std::strlen(why));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    std::unique_ptr<CompanionProcess> p(new CompanionProcess);
    p->pid_ = pid;
    p->in_ = in[1];
    p->out_ = out[0];
    p->err_ = err[0];
    p->timeLimit_ = timeLimit;
    p->deadline_ = std::chrono::steady_clock::now() + timeLimit;
    return p;
}

CompanionProcess::~CompanionProcess() { End(); }

void CompanionProcess::End() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    for (int* fd : {&in_, &out_, &err_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

bool CompanionProcess::Send(const std::string& text, std::string& error) {
    // A companion that has gone away makes the write fail with EPIPE, not end bsp.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno == EPIPE ? "the item companion stopped reading its calls"
                                   : Errno("cannot write to the item companion");
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (done < text.size()) {
        const timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);  // the signal the failed write raised
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return done == text.size();
}

void CompanionProcess::ReadErrorOutput() {
    char chunk[4096];
    const ssize_t n = ::read(err_, chunk, sizeof chunk);
    if (n > 0 && stderr_.size() < kMaxErrorOutput)
        stderr_.append(chunk, std::min(static_cast<size_t>(n), kMaxErrorOutput - stderr_.size()));
    if (n == 0) {
        ::close(err_);
        err_ = -1;
    }
}

bool CompanionProcess::Pump(std::string& error) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    const int ready = left.count() > 0 ? ::poll(fds, 2, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) return true;
    if (ready < 0) {
        error = Errno("cannot wait for the item companion");
        End();
        return false;
    }
    if (ready == 0) {
        error = "the item companion did not finish within " +
                SecondsText(timeLimit_) + " s ($BSP_ITEMS_TIMEOUT); it was ended (pid " + std::to_string(pid_) + ")";
        End();
        return false;
    }
    char chunk[65536];
    if (fds[1].revents) ReadErrorOutput();
    if (fds[0].revents) {
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n < 0 && errno != EINTR) {
            error = Errno("cannot read from the item companion");
            End();
            return false;
        }
        if (n == 0) outEnded_ = true;
        if (n > 0) {
            total_ += static_cast<size_t>(n);
            if (total_ > items_wire::kMaxOutputBytes) {
                error = "the item companion wrote more than 64 MiB; it was ended";
                End();
                return false;
            }
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }
    return true;
}

std::optional<std::string> CompanionProcess::ReadLine(std::string& error) {
    error.clear();
    for (;;) {
        const size_t end = buffer_.find('\n');
        if (end != std::string::npos && end <= items_wire::kMaxLineBytes) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        if (buffer_.size() > items_wire::kMaxLineBytes) {
            error = "the item companion wrote a line longer than 1 MiB; it was ended";
            End();
            return std::nullopt;
        }
        if (outEnded_ || out_ < 0) {
            if (buffer_.empty()) return std::nullopt;
            std::string rest;
            rest.swap(buffer_);
            return rest;  // a last line without its end is read as it is
        }
        if (!Pump(error)) return std::nullopt;
    }
}

std::optional<int> CompanionProcess::Wait(std::string& error) {
    if (in_ >= 0) {
        ::close(in_);
        in_ = -1;
    }
    while (pid_ > 0) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            End();
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            error = "the item companion stopped with signal " + std::to_string(WTERMSIG(status));
            return std::nullopt;
        }
        if (done < 0 && errno != EINTR) {
            error = Errno("cannot wait for the item companion");
            End();
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline_) {
            error = "the item companion did not exit within its time limit; it was ended (pid " +
                    std::to_string(pid_) + ")";
            End();
            return std::nullopt;
        }
        // Drain its output meanwhile, so that it cannot block on a full pipe.
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (::poll(fds, 2, 10) > 0) {
            char chunk[4096];
            if (fds[0].revents && ::read(out_, chunk, sizeof chunk) == 0) {
                ::close(out_);
                out_ = -1;
            }
            if (fds[1].revents) ReadErrorOutput();
        } else if (out_ < 0 && err_ < 0) {
            ::usleep(10000);
        }
    }
    error = "the item companion was already ended";
    return std::nullopt;
}

}  // namespace bsp::core
