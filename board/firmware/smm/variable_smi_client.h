#pragma once
// Requests to the SMM variable driver through its GUIDed SMI and communication buffer, as the
// boot-time half of the variable stack sends them. The buffer lies outside SMRAM.
#include <cstdint>
#include <string>
#include <vector>

#include "uefi/efi_types.h"

namespace board {

class SmmEnvironment;

class VariableSmiClient {
  public:
    explicit VariableSmiClient(SmmEnvironment& env) : env_(env) {}

    // Sends the bytes as they are (function code first) and returns the buffer afterwards.
    std::vector<uint8_t> Raw(std::vector<uint8_t> buffer, size_t misalign = 0);

    // dataSize: the size announced (the data area is that large).
    EFI_STATUS GetVariable(const std::u16string& name, const EFI_GUID& guid, uint32_t* attributes,
                           std::vector<uint8_t>* data, size_t dataSize);
    EFI_STATUS SetVariable(const std::u16string& name, const EFI_GUID& guid, uint32_t attributes,
                           const std::vector<uint8_t>& data);
    // name in/out; nameSize: the buffer size announced (0: room for 256 characters).
    EFI_STATUS GetNextVariableName(std::u16string* name, EFI_GUID* guid,
                                   uint64_t* nameSize = nullptr);
    EFI_STATUS QueryVariableInfo(uint32_t attributes, uint64_t* maximumStorage,
                                 uint64_t* remainingStorage, uint64_t* maximumVariable);
    EFI_STATUS LockVariable(const std::u16string& name, const EFI_GUID& guid);
    EFI_STATUS ExitBootServices();

    static std::vector<uint8_t> VariableRequest(uint64_t function, const std::u16string& name,
                                                const EFI_GUID& guid, uint32_t attributes,
                                                const std::vector<uint8_t>& data);

  private:
    SmmEnvironment& env_;
};

}  // namespace board
