#pragma once
// One mount of a kind per board: a bridge claims the board's state directory (by its device
// and inode, whatever path names it) under its kind for as long as it runs. The claim is an
// abstract local socket, so it ends with the process however that ends, and a second claim
// can name the process that holds the first.
#include <filesystem>
#include <string>

namespace bsp::fuse {

class MountClaim {
  public:
    MountClaim() = default;
    ~MountClaim();
    MountClaim(const MountClaim&) = delete;
    MountClaim& operator=(const MountClaim&) = delete;

    // False with `error` ("already mounted by process 123 (bsp var mount)") when another
    // process holds the claim.
    bool Take(const std::string& kind, const std::filesystem::path& directory, std::string& error);

  private:
    int fd_ = -1;
};

}  // namespace bsp::fuse
