/*
 * Turns a falling count of remaining blocks into a percentage and prints only when the displayed
 * step changes; last_ holds that step, and Finish uses it to decide on the closing newline.
 */
#include "tools/bsp/progress.h"

#include <unistd.h>

namespace bsp {

Progress::Progress(uint32_t total, FILE* out, bool terminal)
    : total_(total ? total : 1), out_(out), terminal_(terminal) {}

Progress Progress::OnStderr(uint32_t total) {
    return Progress(total, stderr, isatty(fileno(stderr)) == 1);
}

void Progress::Show(uint32_t left) {
    // A left above total_ counts as nothing done, since the unsigned subtraction would wrap.
    const uint32_t done = left > total_ ? 0 : total_ - left;
    const int percent = static_cast<int>(uint64_t{done} * 100 / total_);
    // A line per tenth off a terminal; the bar moves with every percent.
    const int step = terminal_ ? percent : percent / 10 * 10;
    if (step == last_) return;
    last_ = step;
    if (terminal_) {
        // The bar has 25 cells of 4 percent: 50 percent gives 12 signs and 13 blanks.
        const int filled = percent / 4;
        std::fprintf(out_, "\r[%.*s%*s] %3d%%  %u/%u blocks", filled,
                     "=========================", 25 - filled, "", percent, done, total_);
    } else {
        std::fprintf(out_, "progress: %3d%%  %u/%u blocks\n", percent, done, total_);
    }
    std::fflush(out_);
}

void Progress::Finish() {
    if (terminal_ && last_ >= 0) std::fputc('\n', out_);
}

}  // namespace bsp
