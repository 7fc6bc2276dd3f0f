#pragma once
// "did you mean" for a mistyped command, subcommand, option or setting name: the candidate
// closest by edit distance (a swap of neighbours counts one), when it is close enough to be a
// typing slip rather than another word.
#include <optional>
#include <string>
#include <vector>

namespace bsp::cli {

std::optional<std::string> ClosestName(const std::string& typed,
                                       const std::vector<std::string>& candidates);
// " (did you mean 'items'?)" or empty.
std::string DidYouMean(const std::string& typed, const std::vector<std::string>& candidates);

}  // namespace bsp::cli
