/*
 * Defines constants that pair each variable name with its vendor GUID, so that item classes can be
 * bound to a variable at compile time. They are inline constexpr objects with static storage,
 * which lets bound_variable_items.h take them as template reference arguments and keep pointers to
 * their GUIDs.
 */
#pragma once
// The firmware variables the items keep their settings in: name and vendor GUID.
#include "items/platform/variable_mailbox.h"

namespace hwitems {

// Name and GUID together identify a UEFI variable; the same name under another GUID is a different
// variable.
struct FirmwareVariable {
    const char16_t* name;
    VariableGuid guid;
};

// EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9
inline constexpr VariableGuid kSetupGuid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
// A3A3B874-7636-4182-BA1E-F52C584494E3
inline constexpr VariableGuid kOcmrGuid = {
    0xA3A3B874, 0x7636, 0x4182, {0xBA, 0x1E, 0xF5, 0x2C, 0x58, 0x44, 0x94, 0xE3}};
// 8BE4DF61-93CA-11D2-AA0D-00E098032B8C, the UEFI global variables
inline constexpr VariableGuid kGlobalVariableGuid = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

// The four variables under kSetupGuid are told apart by name alone, so the spelling must match
// exactly.
inline constexpr FirmwareVariable kSetupVariable = {u"Setup", kSetupGuid};
inline constexpr FirmwareVariable kFanSetupVariable = {u"OrvoZFanSetupData", kSetupGuid};
inline constexpr FirmwareVariable kFanFeaturesVariable = {u"OrvoFanSetupFeatures", kSetupGuid};
inline constexpr FirmwareVariable kLedSetupVariable = {u"SetupLedData", kSetupGuid};
// The text is the variable's literal name, even though it reads like a constant's identifier.
inline constexpr FirmwareVariable kOcmrSettingsVariable = {u"VARSTORE_OCMR_SETTINGS_NAME",
                                                           kOcmrGuid};
inline constexpr FirmwareVariable kOcmrApDataVariable = {u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",
                                                         kOcmrGuid};
// B08F97FF-E6E8-4193-A997-5E9E9B0ADB32
inline constexpr FirmwareVariable kCpuSetupVariable = {
    u"CpuSetup", {0xB08F97FF, 0xE6E8, 0x4193, {0xA9, 0x97, 0x5E, 0x9E, 0x9B, 0x0A, 0xDB, 0x32}}};
// 4570B7F1-ADE8-4943-8DC3-406472842384
inline constexpr FirmwareVariable kPchSetupVariable = {
    u"PchSetup", {0x4570B7F1, 0xADE8, 0x4943, {0x8D, 0xC3, 0x40, 0x64, 0x72, 0x84, 0x23, 0x84}}};
// 72C5E28C-7783-43A1-8767-FAD73FCCAFA4
inline constexpr FirmwareVariable kSaSetupVariable = {
    u"SaSetup", {0x72C5E28C, 0x7783, 0x43A1, {0x87, 0x67, 0xFA, 0xD7, 0x3F, 0xCC, 0xAF, 0xA4}}};
// Uses the global GUID because this variable is defined by UEFI itself.
inline constexpr FirmwareVariable kOsIndicationsVariable = {u"OsIndications", kGlobalVariableGuid};

}  // namespace hwitems
