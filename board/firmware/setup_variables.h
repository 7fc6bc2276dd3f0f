#pragma once
// The setup variables the board's firmware starts with: names, vendor GUIDs, attributes,
// sizes (large enough for every field the items use) and the non-zero defaults.
#include <cstdint>
#include <string>
#include <vector>

#include "board/firmware/variable_services.h"

namespace board {

struct SetupVariableDefault {
    const char16_t* name;
    const char* guid;  // registry form
    uint32_t size;
    std::vector<std::pair<uint32_t, uint8_t>> bytes;  // offset, value
};

const std::vector<SetupVariableDefault>& SetupVariableDefaults();

// Creates every variable of the table that the store does not hold yet.
void SeedSetupVariables(VariableServices& services);

// Vendor GUIDs of the table, for the board and tests.
inline constexpr const char* kSetupGuidText = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";
inline constexpr const char* kOcmrGuidText = "A3A3B874-7636-4182-BA1E-F52C584494E3";
inline constexpr const char* kGlobalVariableGuidText = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C";

}  // namespace board
