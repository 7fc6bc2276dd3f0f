#include "tools/core/running_board.h"

namespace bsp::core {

RunningBoard::RunningBoard(const std::string& boardOption, Phase phase) {
    session_ = OpenBoard(boardOption, board::LockMode::kExclusive, error_);
    if (!session_.board) return;
    session_.board->Install();
    variables_ = board::SmmVariables::Of(*session_.board);
    if (variables_ == nullptr) {
        error_ = "this board has no variable driver";
        return;
    }
    if (!variables_->BootTo(phase)) {
        error_ = variables_->Error();
        return;
    }
    client_ = std::make_unique<board::VariableSmiClient>(*variables_->Environment());
}

bool RunningBoard::Save() { return session_.board != nullptr && session_.board->Save(error_); }

bool ResetBoard(const std::string& boardOption, bool& created, std::string& error) {
    BoardSession session = OpenBoard(boardOption, board::LockMode::kExclusive, error);
    created = session.created;
    if (!session.board) return false;
    if (board::SmmVariables* v = board::SmmVariables::Of(*session.board)) v->Reset();
    return session.board->Save(error);
}

}  // namespace bsp::core
