/*
 * Turns the text of BSP_LOCK_WAIT into milliseconds, falling back to the default unless the whole
 * text is a number from 0 to 86400.
 */
#include <cstdlib>

#include "board/profile/file_lock.h"

namespace board {

namespace {
constexpr std::chrono::milliseconds kDefaultWait{10000};
}

std::chrono::milliseconds LockWait() {
    const char* text = std::getenv("BSP_LOCK_WAIT");
    if (text == nullptr || *text == 0) return kDefaultWait;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // The form !(seconds >= 0) also refuses NaN, which strtod can return; "2.5" gives 2500 ms.
    if (end == text || *end != 0 || !(seconds >= 0) || seconds > 86400) return kDefaultWait;
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

}  // namespace board
