/*
 * Turns a directory's device and inode into an abstract socket name and binds it, so the kernel
 * itself refuses a second claim with EADDRINUSE. A successful Take keeps the descriptor open until
 * the destructor closes it. A refused one connects to the listener and asks the kernel for its
 * process id, to put it into the error.
 */
#include "tools/bsp/fuse/mount_claim.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace bsp::fuse {
namespace {

// The process that listens on the claim, as "process 123 (bsp var mount)"; empty when it
// cannot be told.
std::string Holder(const sockaddr_un& address, socklen_t length) {
    // Non-blocking, so a listener with a full queue makes connect fail at once and the holder
    // stays unnamed.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return {};
    std::string holder;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0) {
        std::ifstream comm("/proc/" + std::to_string(peer.pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        holder = "process " + std::to_string(peer.pid) + (name.empty() ? "" : " (" + name + ")");
    }
    ::close(fd);
    return holder;
}

}  // namespace

MountClaim::~MountClaim() {
    if (fd_ >= 0) ::close(fd_);
}

bool MountClaim::Take(const std::string& kind, const std::filesystem::path& directory,
                      std::string& error) {
    struct stat st;
    if (::stat(directory.c_str(), &st) != 0) {
        error = directory.string() + ": " + std::strerror(errno);
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name =
        "bsp-mount/" + kind + "/" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
    // Each byte within the length is part of an abstract name, so trailing zeros would make
    // another name; Holder connects with this same length.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = std::string("cannot claim the board: ") + std::strerror(errno);
        return false;
    }
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        ::listen(fd_, 1) == 0) {
        return true;
    }
    // Kept now because close may overwrite errno.
    const int reason = errno;
    ::close(fd_);
    // Otherwise the destructor would close the descriptor a second time.
    fd_ = -1;
    if (reason != EADDRINUSE) {
        error = std::string("cannot claim the board: ") + std::strerror(reason);
        return false;
    }
    const std::string holder = Holder(address, length);
    error = "the board " + directory.string() + " is already mounted by " +
            (holder.empty() ? std::string("another process") : holder) + "; one " + kind +
            " mount per board";
    return false;
}

}  // namespace bsp::fuse
