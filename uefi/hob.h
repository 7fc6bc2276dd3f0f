#pragma once
// The PI HOB list: generic header and the GUID extension HOB; the list is found as the
// configuration table HOB_LIST_GUID of the system table.
#include "uefi/efi_types.h"

// {7739F24C-93D7-11D4-9A3A-0090273FC14D}
inline constexpr EFI_GUID HOB_LIST_GUID = {
    0x7739F24C, 0x93D7, 0x11D4, {0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

// EFI_HOB_GENERIC_HEADER: u16 type, u16 length, u32 reserved.
inline constexpr UINTN HOB_HEADER_SIZE = 8;
inline constexpr UINT16 EFI_HOB_TYPE_GUID_EXTENSION = 0x0004;
inline constexpr UINT16 EFI_HOB_TYPE_END_OF_HOB_LIST = 0xFFFF;
// A GUID extension HOB: header, 16-byte name, then its data.
inline constexpr UINTN HOB_GUID_DATA_OFFSET = HOB_HEADER_SIZE + 16;
