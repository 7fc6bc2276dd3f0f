#pragma once
// The board as a running machine for the commands that talk to the variable driver: opened
// from its state directory, booted on to the phase a command acts in (pre-boot, boot time, or
// the operating system after exit boot services), and saved afterwards with its volatile
// store, so the next command finds the machine where this one left it.
#include <memory>
#include <string>
#include <vector>

#include "board/firmware/smm/smm_variables.h"
#include "board/firmware/smm/variable_smi_client.h"
#include "board/profile/board.h"

namespace bsp {

class RunningBoard {
  public:
    using Phase = board::SmmVariables::Phase;
    // Null-safe: on failure Ok() is false and Error() says why.
    RunningBoard(const std::string& boardOption, Phase phase);
    bool Ok() const { return client_ != nullptr; }
    const std::string& Error() const { return error_; }
    board::VariableSmiClient& Client() { return *client_; }
    board::SmmVariables& Variables() { return *variables_; }
    board::Board& Board() { return *board_; }
    // Writes the board state back; false with Error() set.
    bool Save();
    // Reboots the board in its state directory without starting it; empty, else the error.
    static std::string Reset(const std::string& boardOption);

  private:
    std::unique_ptr<board::Board> board_;
    board::SmmVariables* variables_ = nullptr;
    std::unique_ptr<board::VariableSmiClient> client_;
    std::string error_;
};

// Status words as the usual Linux variable tools print them, with the UEFI name.
std::string StatusWords(EFI_STATUS status);
// "GUID-Name" or a plain name (with the default GUID for it: the image-security GUID for db,
// dbx, dbt and dbr, else the global one). False when the GUID part is malformed.
bool ParseVariableName(const std::string& text, const std::string& guidOption,
                       std::u16string* name, EFI_GUID* guid);
// Attributes from a number or from names joined by ',' or '|' (nv, bs, rt, hw, auth, time,
// append); false when neither.
bool ParseAttributes(const std::string& text, uint32_t* attributes);
std::string AttributeNames(uint32_t attributes);

}  // namespace bsp
