/*
 * Filters the log into a separate copy, which later recording or clearing leaves unchanged.
 */
#include "board/machine/access_log.h"

namespace board {

std::vector<Access> AccessLog::Only(AccessKind kind) const {
    std::vector<Access> out;
    for (const Access& a : entries_) {
        if (a.kind == kind) out.push_back(a);
    }
    return out;
}

}  // namespace board
