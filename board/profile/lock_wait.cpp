/*
 * Turns the text of BSP_LOCK_WAIT into milliseconds. An unset or empty value gives the default of
 * ten seconds, and a refused one leaves wait as it was and explains itself in error.
 */
#include <cmath>
#include <cstdlib>

#include "board/profile/file_lock.h"

namespace board {

namespace {
constexpr std::chrono::milliseconds kDefaultWait{10000};
constexpr double kLongestWaitSeconds = 86400;
}  // namespace

bool ParseLockWait(const char* text, std::chrono::milliseconds& wait, std::string& error) {
    if (text == nullptr || *text == 0) {
        wait = kDefaultWait;
        return true;
    }
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // strtod also takes "nan", "inf" and hexadecimal forms; only plain decimals are meant.
    bool plain = end != text && *end == 0;
    for (const char* c = text; plain && *c; ++c) plain = (*c >= '0' && *c <= '9') || *c == '.';
    // The character check has already refused a minus sign, so only the upper bound needs testing
    // here.
    if (!plain || !std::isfinite(seconds) || seconds > kLongestWaitSeconds) {
        error = std::string("BSP_LOCK_WAIT is \"") + text +
                "\"; give the seconds to wait for a lock as a decimal number from 0 to 86400";
        return false;
    }
    // Rounds to the nearest millisecond: "2.5" gives 2500 and "0.0004" gives 0.
    wait = std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
    return true;
}

bool LockWait(std::chrono::milliseconds& wait, std::string& error) {
    return ParseLockWait(std::getenv("BSP_LOCK_WAIT"), wait, error);
}

}  // namespace board
