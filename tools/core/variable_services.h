#pragma once
// The variable services of the running driver as the operating system calls them (through the
// SMI buffer, every rule of the driver applied), with results as records.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/core/running_board.h"
#include "tools/core/variable_names.h"

namespace bsp::core {

struct VariableRef {
    EFI_GUID guid;
    std::u16string name;
};

struct VariableListing {
    std::vector<VariableRef> variables;
    EFI_STATUS end = EFI_NOT_FOUND;  // what ended the walk: EFI_NOT_FOUND when it is complete
};
VariableListing ListVariables(RunningBoard& board);

struct VariableValue {
    EFI_STATUS status = EFI_SUCCESS;
    uint32_t attributes = 0;
    std::vector<uint8_t> data;
};
VariableValue GetVariable(RunningBoard& board, const VariableName& name);

// A change as a person asks for it. Attributes default to nv,bs,rt (with a signed payload
// nv,bs,rt,time); append adds the append bit; delete writes nothing (with a signed payload,
// the payload's empty value).
struct VariableWrite {
    enum class Kind { kSet, kAppend, kDelete } kind = Kind::kSet;
    bool attributesGiven = false;
    uint32_t attributes = 0;
    bool authenticated = false;  // data is a signed payload
    std::vector<uint8_t> data;
};
uint32_t WriteAttributes(const VariableWrite& write);
EFI_STATUS WriteVariable(RunningBoard& board, const VariableName& name, const VariableWrite& write);

struct StorageInfo {
    uint32_t attributes;
    EFI_STATUS status;
    uint64_t maximumStorage = 0, remainingStorage = 0, maximumVariable = 0;
};
// QueryVariableInfo for each attribute set; the usual sets when none is given.
std::vector<StorageInfo> QueryStorage(RunningBoard& board, std::vector<uint32_t> attributeSets);

}  // namespace bsp::core
