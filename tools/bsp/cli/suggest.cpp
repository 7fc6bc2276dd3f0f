/*
 * Picks the candidate a mistyped word most likely meant and phrases it as a hint. DidYouMean
 * formats what ClosestName chooses; ClosestName scores each candidate, by prefix or through
 * Distance, and drops the winner when it is too far from the typed text.
 */
#include "tools/bsp/cli/suggest.h"

#include <algorithm>

namespace bsp::cli {
namespace {

// Optimal string alignment distance: insertions, deletions, substitutions, adjacent swaps.
size_t Distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap such as "ietms" for "items" costs 1 here instead of two substitutions.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> ClosestName(const std::string& typed,
                                       const std::vector<std::string>& candidates) {
    std::optional<std::string> best;
    size_t bestDistance = 0;
    for (const std::string& c : candidates) {
        // A word the typed text begins (`bsp flash up`) is the likeliest meaning.
        const size_t distance = c.rfind(typed, 0) == 0 && !typed.empty() ? 1 : Distance(typed, c);
        // The strict comparison keeps the earlier candidate on a tie.
        if (!best || distance < bestDistance) {
            best = c;
            bestDistance = distance;
        }
    }
    // One edit per three characters of the shorter word, but at least one: 7 typed against 9
    // allows 2. The floor of 1 also lets a prefix match through, however short the typed text.
    const size_t allowed = std::max<size_t>(1, std::min(typed.size(), best ? best->size() : 0) / 3);
    if (!best || bestDistance > allowed) return std::nullopt;
    return best;
}

std::string DidYouMean(const std::string& typed, const std::vector<std::string>& candidates) {
    const std::optional<std::string> name = ClosestName(typed, candidates);
    return name ? " (did you mean '" + *name + "'?)" : std::string();
}

}  // namespace bsp::cli
