#include "tools/core/board_session.h"

#include "board/profile/state_directory.h"

namespace bsp::core {

BoardSession OpenBoard(const std::string& boardOption, board::LockMode mode, std::string& error) {
    BoardSession session;
    session.directory =
        board::ResolveStateDirectory(boardOption.empty() ? nullptr : boardOption.c_str(), error);
    if (session.directory.empty()) return session;
    std::error_code ec;
    const bool existed =
        std::filesystem::exists(std::filesystem::symlink_status(session.directory, ec));
    session.board = board::Board::Open(session.directory, error, mode);
    session.created = session.board && !existed && std::filesystem::exists(session.directory, ec);
    return session;
}

}  // namespace bsp::core
