#pragma once
// Vendor and file GUIDs the store code refers to.
#include "uefi/efi_types.h"

namespace varsmm {

// {4599D26F-1A11-49B8-B91F-858745CFF824}: the defaults containers StdDefaults and MfgDefaults.
inline constexpr EFI_GUID DEFAULTS_GUID = {
    0x4599D26F, 0x1A11, 0x49B8, {0xB9, 0x1F, 0x85, 0x87, 0x45, 0xCF, 0xF8, 0x24}};
// {CEF5B9A3-476D-497F-9FDC-E98143E0422C}: the FFS file that carries the records.
inline constexpr EFI_GUID NVRAM_FILE_GUID = {
    0xCEF5B9A3, 0x476D, 0x497F, {0x9F, 0xDC, 0xE9, 0x81, 0x43, 0xE0, 0x42, 0x2C}};
// {9221315B-30BB-46B5-813E-1B1BF4712BD3}: the defaults file in a firmware volume.
inline constexpr EFI_GUID DEFAULTS_FILE_GUID = {
    0x9221315B, 0x30BB, 0x46B5, {0x81, 0x3E, 0x1B, 0x1B, 0xF4, 0x71, 0x2B, 0xD3}};
// {8BE4DF61-93CA-11D2-AA0D-00E098032B8C}: EFI global variables.
inline constexpr EFI_GUID EFI_GLOBAL_VARIABLE_GUID = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

inline constexpr CHAR16 STD_DEFAULTS_NAME[] = u"StdDefaults";
inline constexpr CHAR16 MFG_DEFAULTS_NAME[] = u"MfgDefaults";

}  // namespace varsmm
