#pragma once
// The board as a running machine for the commands that talk to the variable driver: opened
// from its state directory, booted on to the phase a command acts in (pre-boot, boot time, or
// the operating system after exit boot services), and saved afterwards with its volatile
// store, so the next command finds the machine where this one left it.
#include <memory>
#include <string>

#include "board/firmware/smm/smm_variables.h"
#include "board/firmware/smm/variable_smi_client.h"
#include "board/profile/board.h"
#include "tools/core/board_session.h"

namespace bsp::core {

class RunningBoard {
  public:
    using Phase = board::SmmVariables::Phase;
    // On failure Ok() is false and Error() says why.
    RunningBoard(const std::string& boardOption, Phase phase);
    bool Ok() const { return client_ != nullptr; }
    const std::string& Error() const { return error_; }
    // This command created the board state directory.
    bool Created() const { return session_.created; }
    const std::filesystem::path& Directory() const { return session_.directory; }
    board::VariableSmiClient& Client() { return *client_; }
    board::SmmVariables& Variables() { return *variables_; }
    board::Board& Board() { return *session_.board; }
    // Writes the board state back; false with Error() set.
    bool Save();

  private:
    BoardSession session_;
    board::SmmVariables* variables_ = nullptr;
    std::unique_ptr<board::VariableSmiClient> client_;
    std::string error_;
};

// Reboots the board in its state directory without starting it: volatile variables are gone
// and the next command boots from flash. False with `error` set.
bool ResetBoard(const std::string& boardOption, bool& created, std::string& error);

}  // namespace bsp::core
