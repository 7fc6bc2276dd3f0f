#include "board/profile/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace board {

std::string writeFileAtomically(const std::filesystem::path& target, const void* data, size_t size) {
    const std::filesystem::path dir =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // A unique name beside the target, so two commands saving at once never share one.
    std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return "cannot create a temporary file in " + dir.string() + ": " + std::strerror(errno);
    const auto fail = [&](const std::string& what) {
        const std::string err = what + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return err;
    };
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("cannot write " + temp);
        done += static_cast<size_t>(n);
    }
    // A replaced file keeps its permissions; a new one gets the usual 0644.
    struct stat st;
    ::fchmod(fd, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    if (::fsync(fd) != 0) return fail("cannot write " + temp);
    if (::close(fd) != 0) {
        const std::string err = "cannot write " + temp + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return err;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const std::string err = "cannot replace " + target.string() + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return err;
    }
    // The rename itself is durable once the directory is.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

bool readWholeFile(const std::filesystem::path& file, std::vector<uint8_t>& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace board
