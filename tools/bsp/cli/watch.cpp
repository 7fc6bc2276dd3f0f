/*
 * Turns a typed interval into seconds and repeats a view at that pace. Each round of Watch clears
 * the screen or separates the views, runs the view, flushes the output, and sleeps only if another
 * view is due.
 */
#include "tools/bsp/cli/watch.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>

#include "tools/bsp/cli/context.h"
#include "tools/bsp/cli/output.h"

namespace bsp::cli {

std::optional<double> ParseInterval(const std::string& text, std::string& error) {
    double seconds = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, seconds);
    // from_chars stops at the first character it cannot use, so "2s" fails on ptr; it also accepts
    // "inf" and "nan", which isfinite turns away.
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(seconds)) {
        error = "'" + text + "' is not a number of seconds";
        return std::nullopt;
    }
    if (seconds < 0.1 || seconds > 3600) {
        error = "the interval is 0.1 to 3600 seconds, not " + text;
        return std::nullopt;
    }
    return seconds;
}

int Watch(Context& context, double seconds, unsigned count, const std::function<int()>& view) {
    const bool redraw = Output::IsTerminal() && !context.WantsJson();
    for (unsigned shown = 0;; ++shown) {
        if (redraw) {
            context.Print("\x1b[H\x1b[J");  // home, clear: the view is redrawn in place
        } else if (shown > 0 && !context.WantsJson()) {
            context.Print("\n");
        }
        if (const int code = view(); code != kExitDone) return code;
        if (!Stdout().Flush()) return kExitDone;  // the frame reports the failed output
        // Tested before the sleep, so the last view returns at once: with count 1 nothing waits.
        if (count != 0 && shown + 1 >= count) return kExitDone;
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

}  // namespace bsp::cli
