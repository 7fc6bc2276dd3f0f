#pragma once
// How a person names a variable, the same in `bsp nvram` and `bsp var`: efivar's GUID-Name
// (the GUID in either case), or a name with --guid; without a GUID the default is the
// image-security GUID for db, dbx, dbt and dbr and the global GUID for every other name.
// Attributes by their short names (nv, bs, rt, hw, auth, time, append) joined by ',' or '|',
// or as one number; bits no attribute defines are refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uefi/efi_types.h"

namespace bsp::core {

inline constexpr EFI_GUID kGlobalVariableGuid = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
inline constexpr EFI_GUID kImageSecurityGuid = {
    0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}};

struct VariableName {
    std::u16string name;
    EFI_GUID guid{};
    std::string text;  // the name as UTF-8
};

// `guidOption`: the value of --guid, empty when not given. Nullopt with the reason when the
// GUID is malformed or the name empty or not valid UTF-8.
std::optional<VariableName> ParseVariableName(std::string_view text, std::string_view guidOption,
                                              std::string& error);
// "8be4df61-93ca-11d2-aa0d-00e098032b8c-SetupMode", as efivar lists it.
std::string VariableId(const EFI_GUID& guid, const std::string& name);

inline constexpr uint32_t kAttributeNonVolatile = 0x01;
inline constexpr uint32_t kAttributeBootService = 0x02;
inline constexpr uint32_t kAttributeRuntime = 0x04;
inline constexpr uint32_t kAttributeTimeBased = 0x20;
inline constexpr uint32_t kAttributeAppend = 0x40;
inline constexpr uint32_t kAttributesDefined = 0x7F;

std::optional<uint32_t> ParseAttributes(std::string_view text, std::string& error);
// {"nv", "bs", "rt"}; a bit no attribute defines as "0x80".
std::vector<std::string> AttributeNames(uint32_t attributes);
// "nv,bs,rt" ("-" for none)
std::string AttributeList(uint32_t attributes);
// The long names efivar prints ("Non-Volatile", ...).
std::vector<std::string> AttributeLongNames(uint32_t attributes);

}  // namespace bsp::core
