#pragma once
// Device paths and load options as the UEFI specification lays them out. A device path is a
// list of nodes, each a 4-byte header (type, sub-type, UINT16 length of the whole node,
// little-endian) and its data, ended by an end node. A load option (the data of Boot####) is
// UINT32 Attributes, UINT16 FilePathListLength, the NUL-terminated UTF-16 Description, the
// device path list of FilePathListLength bytes, then optional data to the end.
#include "uefi/efi_types.h"

inline constexpr UINT8 HARDWARE_DEVICE_PATH = 0x01;
inline constexpr UINT8 HW_PCI_DP = 0x01;  // UINT8 Function, UINT8 Device
inline constexpr UINT8 ACPI_DEVICE_PATH = 0x02;
inline constexpr UINT8 ACPI_DP = 0x01;      // UINT32 _HID, UINT32 _UID
inline constexpr UINT8 ACPI_ADR_DP = 0x03;  // UINT32 _ADR
inline constexpr UINT8 MESSAGING_DEVICE_PATH = 0x03;
// UINT16 VendorId, UINT16 ProductId, UINT8 DeviceClass, UINT8 DeviceSubClass, UINT8 DeviceProtocol
inline constexpr UINT8 MSG_USB_CLASS_DP = 0x0F;
inline constexpr UINT8 MEDIA_DEVICE_PATH = 0x04;
// UINT32 PartitionNumber, UINT64 PartitionStart, UINT64 PartitionSize, UINT8 Signature[16],
// UINT8 MBRType, UINT8 SignatureType
inline constexpr UINT8 MEDIA_HARDDRIVE_DP = 0x01;
inline constexpr UINT8 MEDIA_FILEPATH_DP = 0x04;       // NUL-terminated UTF-16 path
inline constexpr UINT8 MEDIA_PIWG_FW_FILE_DP = 0x06;  // EFI_GUID of the file
inline constexpr UINT8 MEDIA_PIWG_FW_VOL_DP = 0x07;   // EFI_GUID of the firmware volume
inline constexpr UINT8 END_DEVICE_PATH_TYPE = 0x7F;
inline constexpr UINT8 END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xFF;
inline constexpr UINT8 END_INSTANCE_DEVICE_PATH_SUBTYPE = 0x01;

inline constexpr UINT16 EFI_DEVICE_PATH_HEADER_SIZE = 4;
inline constexpr UINT16 HW_PCI_DP_SIZE = 6;
inline constexpr UINT16 ACPI_DP_SIZE = 12;
inline constexpr UINT16 ACPI_ADR_DP_SIZE = 8;
inline constexpr UINT16 MSG_USB_CLASS_DP_SIZE = 11;
inline constexpr UINT16 MEDIA_HARDDRIVE_DP_SIZE = 42;
inline constexpr UINT16 MEDIA_PIWG_DP_SIZE = 20;

inline constexpr UINT8 MBR_TYPE_EFI_PARTITION_TABLE_HEADER = 0x02;
inline constexpr UINT8 SIGNATURE_TYPE_GUID = 0x02;

// _HID of the PCI root bridge: EISA ID "PNP0A03".
inline constexpr UINT32 EISA_PNP_ID_PCI_ROOT = 0x0A0341D0;

inline constexpr UINT32 LOAD_OPTION_ACTIVE = 0x00000001;
inline constexpr UINT32 LOAD_OPTION_FORCE_RECONNECT = 0x00000002;
inline constexpr UINT32 LOAD_OPTION_HIDDEN = 0x00000008;
inline constexpr UINT32 LOAD_OPTION_CATEGORY_APP = 0x00000100;
