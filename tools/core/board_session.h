#pragma once
// The board of a command: found from --board (else $BSP_BOARD, else the XDG state folder),
// opened with the lock the command needs, and whether opening it created its state directory
// (the first command on a new directory says so).
#include <filesystem>
#include <memory>
#include <string>

#include "board/profile/board.h"

namespace bsp::core {

struct BoardSession {
    std::unique_ptr<board::Board> board;
    std::filesystem::path directory;
    bool created = false;  // the directory did not exist before this command
};

// Null board with `error` set when the directory cannot be found or opened.
BoardSession OpenBoard(const std::string& boardOption, board::LockMode mode, std::string& error);

}  // namespace bsp::core
