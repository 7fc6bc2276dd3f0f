#pragma once
// What each exit code of bsp means, as `bsp help` and the manual pages give it.
#include <span>

namespace bsp::cli {

struct ExitCodeMeaning {
    int code;
    const char* meaning;
};
std::span<const ExitCodeMeaning> ExitCodeMeanings();

}  // namespace bsp::cli
