#include "tools/core/loadable_code.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace bsp::core {
namespace {

bool TrustedOwner(uid_t owner) { return owner == 0 || owner == geteuid(); }

std::string Refusal(const std::filesystem::path& path, const std::string& why) {
    return "refusing to load " + path.string() + ": " + why;
}

}  // namespace

std::string CheckLoadableFile(const std::string& path, std::string& error) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        error = "cannot resolve " + path + ": " + ec.message();
        return {};
    }
    // The file a chain of links ends at is the one the loader maps.
    const std::filesystem::path file = std::filesystem::canonical(absolute, ec);
    if (ec) {
        error = "cannot load " + absolute.string() + ": " + ec.message();
        return {};
    }
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) {
        error = "cannot load " + file.string() + ": " + std::strerror(errno);
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        error = Refusal(file, "not a regular file");
        return {};
    }
    if (!TrustedOwner(st.st_uid)) {
        error = Refusal(file, "owned by another user (uid " + std::to_string(st.st_uid) + ")");
        return {};
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        error = Refusal(file, "writable by others");
        return {};
    }
    for (std::filesystem::path dir = file.parent_path();; dir = dir.parent_path()) {
        struct stat d {};
        if (stat(dir.c_str(), &d) != 0) {
            error = "cannot check " + dir.string() + ": " + std::strerror(errno);
            return {};
        }
        const bool replaceable = (d.st_mode & (S_IWGRP | S_IWOTH)) && !(d.st_mode & S_ISVTX);
        if (replaceable || !TrustedOwner(d.st_uid)) {
            error = Refusal(
                file, "its directory " + dir.string() +
                          (replaceable ? " lets others replace it" : " is owned by another user"));
            return {};
        }
        if (dir == dir.root_path()) break;
    }
    return absolute.string();
}

}  // namespace bsp::core
