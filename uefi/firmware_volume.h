#pragma once
// PI firmware volume and FFS file header layouts (offsets only: persistent bytes are read with
// explicit byte helpers), and the EFI_FIRMWARE_VOLUME2_PROTOCOL with the boot services used to
// find its instances.
#include "uefi/efi_types.h"

// EFI_FIRMWARE_VOLUME_HEADER
inline constexpr UINTN FV_OFFSET_FV_LENGTH = 32;
inline constexpr UINTN FV_OFFSET_SIGNATURE = 40;
inline constexpr UINTN FV_OFFSET_ATTRIBUTES = 44;
inline constexpr UINTN FV_OFFSET_HEADER_LENGTH = 48;
inline constexpr UINTN FV_OFFSET_CHECKSUM = 50;
inline constexpr UINTN FV_OFFSET_EXT_HEADER_OFFSET = 52;
inline constexpr UINTN FV_OFFSET_REVISION = 55;
inline constexpr UINTN FV_OFFSET_BLOCK_MAP = 56;
inline constexpr UINT32 FV_SIGNATURE = 0x4856465F;  // "_FVH"
inline constexpr UINTN FV_HEADER_LENGTH = 72;
inline constexpr UINTN FV_EXT_HEADER_OFFSET_SIZE = 16;  // ExtHeaderSize inside the ext header

// EFI_FFS_FILE_HEADER
inline constexpr UINTN FFS_HEADER_SIZE = 24;
inline constexpr UINTN FFS_OFFSET_NAME = 0;
inline constexpr UINTN FFS_OFFSET_INTEGRITY = 16;
inline constexpr UINTN FFS_OFFSET_TYPE = 18;
inline constexpr UINTN FFS_OFFSET_ATTRIBUTES = 19;
inline constexpr UINTN FFS_OFFSET_SIZE = 20;
inline constexpr UINTN FFS_OFFSET_STATE = 23;
inline constexpr UINT8 EFI_FV_FILETYPE_RAW = 0x01;

// File state bits (erase polarity 1: stored inverted).
inline constexpr UINT8 EFI_FILE_HEADER_CONSTRUCTION = 0x01;
inline constexpr UINT8 EFI_FILE_HEADER_VALID = 0x02;
inline constexpr UINT8 EFI_FILE_DATA_VALID = 0x04;
inline constexpr UINT8 EFI_FILE_MARKED_FOR_UPDATE = 0x08;
inline constexpr UINT8 EFI_FILE_DELETED = 0x10;
inline constexpr UINT8 EFI_FILE_HEADER_INVALID = 0x20;

typedef UINT8 EFI_SECTION_TYPE;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_RAW = 0x19;

// {8F644FA9-E850-4DB1-9CE2-0B44698E8DA4}
inline constexpr EFI_GUID EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID = {
    0x8F644FA9, 0xE850, 0x4DB1, {0x9C, 0xE2, 0x0B, 0x44, 0x69, 0x8E, 0x8D, 0xA4}};

struct EFI_FIRMWARE_VOLUME2_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_FV_READ_SECTION)(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                                const EFI_GUID* NameGuid,
                                                EFI_SECTION_TYPE SectionType, UINTN SectionInstance,
                                                VOID** Buffer, UINTN* BufferSize,
                                                UINT32* AuthenticationStatus);

// Only ReadSection is called; the other members keep their places in the table.
struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
    VOID* GetVolumeAttributes;
    VOID* SetVolumeAttributes;
    VOID* ReadFile;
    EFI_FV_READ_SECTION ReadSection;
    VOID* WriteFile;
    VOID* GetNextFile;
    UINT32 KeySize;
    EFI_HANDLE ParentHandle;
    VOID* GetInfo;
    VOID* SetInfo;
};

enum EFI_LOCATE_SEARCH_TYPE : UINT32 { AllHandles = 0, ByRegisterNotify, ByProtocol };

// Boot services used to reach the firmware volumes.
typedef EFI_STATUS(EFIAPI* EFI_LOCATE_HANDLE_BUFFER)(EFI_LOCATE_SEARCH_TYPE SearchType,
                                                     const EFI_GUID* Protocol, VOID* SearchKey,
                                                     UINTN* NoHandles, EFI_HANDLE** Buffer);
typedef EFI_STATUS(EFIAPI* EFI_HANDLE_PROTOCOL)(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                                VOID** Interface);
typedef EFI_STATUS(EFIAPI* EFI_BS_FREE_POOL)(VOID* Buffer);
