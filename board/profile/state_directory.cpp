/*
 * Chooses where the board's state is kept and moves ownership of an opened directory. The first
 * usable source wins: the option, BSP_BOARD, XDG_STATE_HOME, then the home directory.
 */
#include "board/profile/state_directory.h"

#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <utility>

namespace board {

namespace {
// Makes an empty setting count as unset, so the search goes on to the next source.
const char* NonEmpty(const char* s) { return s && *s ? s : nullptr; }
}  // namespace

std::filesystem::path ResolveStateDirectory(const char* boardOption, std::string& error) {
    error.clear();
    if (const char* dir = NonEmpty(boardOption)) return dir;
    if (const char* dir = NonEmpty(std::getenv("BSP_BOARD"))) return dir;
    // A relative XDG_STATE_HOME is invalid and ignored, as the base-directory rules ask.
    if (const char* xdg = NonEmpty(std::getenv("XDG_STATE_HOME")); xdg && xdg[0] == '/') {
        return std::filesystem::path(xdg) / "bsp" / "board";
    }
    const char* home = NonEmpty(std::getenv("HOME"));
#if !defined(_WIN32)
    if (!home) {
        // The string belongs to the C library, so it is copied into a path below before another
        // lookup can overwrite it.
        if (const passwd* pw = getpwuid(getuid())) home = NonEmpty(pw->pw_dir);
    }
#endif
    if (!home) {
        error = "cannot find the board state directory: give --board DIR or set BSP_BOARD";
        return {};
    }
    return std::filesystem::path(home) / ".local" / "state" / "bsp" / "board";
}

StateDirectory::~StateDirectory() { Close(); }

StateDirectory::StateDirectory(StateDirectory&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), lock_(std::move(other.lock_)) {
    // Marks the source as holding no descriptor, so that only one object owns it.
    other.fd_ = -1;
}

StateDirectory& StateDirectory::operator=(StateDirectory&& other) noexcept {
    if (this != &other) {
        // What this object holds is closed before its members are overwritten, or the old
        // descriptor would leak.
        Close();
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        lock_ = std::move(other.lock_);
        other.fd_ = -1;
    }
    return *this;
}

}  // namespace board
