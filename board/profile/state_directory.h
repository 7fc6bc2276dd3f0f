#pragma once
// Where the tools keep the board state: --board DIR, else $BSP_BOARD, else
// $XDG_STATE_HOME/bsp/board, else ~/.local/state/bsp/board.
#include <filesystem>
#include <string>

namespace board {

// `boardOption` is the value of --board (null or empty when not given). Returns an empty path
// with a message in `error` when no location can be determined.
std::filesystem::path ResolveStateDirectory(const char* boardOption, std::string& error);

}  // namespace board
