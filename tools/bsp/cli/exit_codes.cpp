/*
 * Pairs each exit code constant with the text shown for it, in the order of display; the table is
 * static, so the returned span stays valid after the call.
 */
#include "tools/bsp/cli/exit_codes.h"

#include "tools/bsp/cli/context.h"

namespace bsp::cli {

std::span<const ExitCodeMeaning> ExitCodeMeanings() {
    static constexpr ExitCodeMeaning kMeanings[] = {
        {kExitDone, "done"},
        {kExitFailure,
         "failure: the command could not do what was asked (the message says why), or a check "
         "found problems"},
        {kExitUsage, "wrong usage: an unknown command or option, a missing or malformed argument"},
        {kExitNotOk, "an item answered, but not with ok"},
    };
    return kMeanings;
}

}  // namespace bsp::cli
