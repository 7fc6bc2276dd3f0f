#pragma once
// A test double of the firmware's variable interface: variables in a map, no flash, no driver.
// The board never uses it by itself; a test that wants it asks for it by name and plugs it in
// for a scope with InMemoryVariablesOnBoard.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "board/firmware/variable_services.h"
#include "board/profile/board.h"

namespace bsp_test {

class InMemoryVariables : public board::VariableServices {
  public:
    uint64_t GetVariable(const std::u16string& name, const board::Guid& guid,
                         uint32_t* attributes, std::vector<uint8_t>* data) override;
    // Takes any size; empty data deletes.
    uint64_t SetVariable(const std::u16string& name, const board::Guid& guid,
                         uint32_t attributes, const std::vector<uint8_t>& data) override;

    struct Variable {
        uint32_t attributes = 0;
        std::vector<uint8_t> data;
    };
    using Key = std::pair<board::Guid, std::u16string>;
    const std::map<Key, Variable>& Variables() const { return variables_; }
    // The data of a variable, or null.
    std::vector<uint8_t>* Data(const std::u16string& name, const board::Guid& guid);

  private:
    std::map<Key, Variable> variables_;
};

// For its lifetime, the double (seeded with the board's setup variables) serves the board's
// firmware variable interface in place of the variable driver.
class InMemoryVariablesOnBoard {
  public:
    explicit InMemoryVariablesOnBoard(board::Board& board);
    ~InMemoryVariablesOnBoard();
    InMemoryVariablesOnBoard(const InMemoryVariablesOnBoard&) = delete;
    InMemoryVariablesOnBoard& operator=(const InMemoryVariablesOnBoard&) = delete;

    InMemoryVariables& Store() { return store_; }

  private:
    board::Board& board_;
    board::VariableServices* previous_;
    InMemoryVariables store_;
};

}  // namespace bsp_test
