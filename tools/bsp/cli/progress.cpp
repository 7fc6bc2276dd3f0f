#include "tools/bsp/cli/progress.h"

#include <unistd.h>

namespace bsp::cli {

Progress::Progress(FILE* out, bool terminal, bool enabled)
    : out_(out), terminal_(terminal), enabled_(enabled) {}

Progress Progress::OnStderr(bool enabled) {
    return Progress(stderr, isatty(fileno(stderr)) == 1, enabled);
}

void Progress::Show(uint64_t done, uint64_t total, const std::string& detail) {
    if (!enabled_) return;
    if (total == 0) total = 1;
    if (done > total) done = total;
    const int percent = static_cast<int>(done * 100 / total);
    // A line per tenth off a terminal; the bar moves with every percent and stage.
    const int step = terminal_ ? percent : percent / 10 * 10;
    if (step == last_ && (!terminal_ || detail == lastDetail_)) return;
    last_ = step;
    lastDetail_ = detail;
    const unsigned long long d = done, t = total;
    if (terminal_) {
        const int filled = percent / 4;
        std::fprintf(out_, "\r[%.*s%*s] %3d%%  %llu/%llu blocks  %-40s", filled,
                     "=========================", 25 - filled, "", percent, d, t, detail.c_str());
    } else {
        std::fprintf(out_, "progress: %3d%%  %llu/%llu blocks  %s\n", percent, d, t,
                     detail.c_str());
    }
    std::fflush(out_);
}

void Progress::Finish() {
    if (enabled_ && terminal_ && last_ >= 0) std::fputc('\n', out_);
}

}  // namespace bsp::cli
