#pragma once
// bsp var mount: the board's variables as an efivarfs directory, for efivar, efibootmgr,
// mokutil and efitools (EFIVARFS_PATH=DIR/). Runs in the foreground until unmounted or
// interrupted; one such mount per board.
#include <filesystem>
#include <functional>
#include <string>

namespace bsp::efivarfs {

struct MountMessages {
    std::function<void(const std::string&)> note;  // once mounted: where, and how it ends
    std::function<void(const std::string&)> warn;  // what goes wrong while it serves
};

// False with `error` when the board cannot be used, is mounted already, or the directory
// cannot be mounted; true once it was served and unmounted again.
bool MountVariables(const std::string& boardOption, const std::filesystem::path& dir,
                    const MountMessages& messages, std::string& error);

}  // namespace bsp::efivarfs
