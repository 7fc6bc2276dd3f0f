#pragma once
// The firmware's variable service (software SMI 0xEF): firmware variables by name and GUID
// through a command buffer, a request buffer, a name buffer and a data buffer.
#include <cstdint>

#include "contracts/variable_smi.h"

namespace romwriter {

inline constexpr uint64_t kVarNoAnswer = 0xFFFFFFFFFFFFFFFFull;
inline constexpr uint64_t kVarErrorBit = 0x8000000000000000ull;
inline constexpr uint32_t kVarDataBufferSize = contracts::variable_smi::kDataBufferSize;
inline constexpr uint32_t kVarSetCopyLimit = 0x1A000;  // what one set copies into the buffer
inline constexpr uint32_t kVarNameUnits = contracts::variable_smi::kNameUnits;

// Names are UTF-16 code units with a terminating zero.
using VarChar = uint16_t;

bool OpenVariableInterface();
void CloseVariableInterface();
uint64_t GetVariable(const VarChar* name, const uint8_t* guid, uint32_t* attributes, uint32_t* size,
                     uint8_t* data);
uint64_t SetVariable(const VarChar* name, const uint8_t* guid, uint32_t attributes, uint32_t size,
                     const uint8_t* data);

// The UEFI status a firmware status byte stands for (error flag set).
uint64_t VariableErrorStatus(uint8_t firmwareStatus);

}  // namespace romwriter
