#pragma once
// The 32-bit companion bsp-items32 as a child process: where bsp may run it from, the checks
// before it runs, and its lines read within bounds and a time limit.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bsp::core {

// An installed bsp (PREFIX/bin/bsp) runs PREFIX/lib/bsp/bsp-items32; the build tree's own bsp
// runs the 32-bit tree's, at the place fixed when the tree was configured. Empty with the
// reason in `error` when it is missing or is code bsp may not run (CheckLoadableFile).
std::filesystem::path FindCompanion(std::string& error);

// How long a companion may take for a whole command: $BSP_ITEMS_TIMEOUT seconds, else 60.
std::chrono::milliseconds CompanionTimeLimit();

class CompanionProcess {
  public:
    // Starts `program args...` with pipes on its stdin, stdout and stderr.
    static std::unique_ptr<CompanionProcess> Start(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args,
                                                   std::chrono::milliseconds timeLimit,
                                                   std::string& error);
    ~CompanionProcess();  // ends a companion still running, by its pid
    CompanionProcess(const CompanionProcess&) = delete;
    CompanionProcess& operator=(const CompanionProcess&) = delete;

    bool Send(const std::string& text, std::string& error);
    // The next line of its stdout, without its end. Nothing at the end of the output (error
    // empty) or when the output breaks a bound or the time limit (error says which; the
    // companion is then ended).
    std::optional<std::string> ReadLine(std::string& error);
    // Closes its stdin and waits, within the time limit, for it to exit. Its exit code, or
    // nothing with the reason (a signal, the time limit) in `error`.
    std::optional<int> Wait(std::string& error);
    // What the companion wrote on stderr (at most a few KiB).
    const std::string& ErrorOutput() const { return stderr_; }

  private:
    CompanionProcess() = default;
    bool Pump(std::string& error);  // reads what is ready, within the remaining time
    void ReadErrorOutput();
    void End();

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::chrono::milliseconds timeLimit_{0};
    std::chrono::steady_clock::time_point deadline_;
    std::string buffer_;  // stdout not yet returned as lines
    std::string stderr_;
    size_t total_ = 0;
    bool outEnded_ = false;
};

}  // namespace bsp::core
