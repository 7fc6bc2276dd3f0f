#pragma once
// What the boot-time half of the variable service hands to the SMM driver, as both sides lay
// it out: the NVRAM_HOB (a GUID extension HOB named NVRAM_HOB_GUID), the variable
// NvramMailBox, the boot-time context it points to and that context's store descriptors. All
// fields little-endian and read unaligned.
#include "uefi/efi_types.h"
#include "uefi/hob.h"

// NVRAM_HOB, from the start of the HOB: where the two NVRAM areas are and how the store runs.
inline constexpr UINTN NVRAM_HOB_MAIN_AREA = HOB_GUID_DATA_OFFSET;  // UINT64 address
inline constexpr UINTN NVRAM_HOB_BACKUP_AREA = 32;                  // UINT64 address
inline constexpr UINTN NVRAM_HOB_STORE_SIZE = 40;                   // UINT32 bytes
inline constexpr UINTN NVRAM_HOB_MODE_FLAGS = 48;                   // UINT32
inline constexpr UINTN NVRAM_HOB_MINIMUM_LENGTH = 52;               // what the driver needs to read
inline constexpr UINTN NVRAM_HOB_LENGTH = 56;  // what the boot-time half writes
static_assert(NVRAM_HOB_MAIN_AREA == 24 && NVRAM_HOB_MODE_FLAGS + 4 == NVRAM_HOB_MINIMUM_LENGTH);

// NvramMailBox: three UINT64 addresses.
inline constexpr UINTN NVRAM_MAILBOX_CONTEXT = 0;   // the boot-time context
inline constexpr UINTN NVRAM_MAILBOX_CALLBACK = 8;  // called after each mirrored write
inline constexpr UINTN NVRAM_MAILBOX_STATUS = 16;   // the mirroring status bytes
inline constexpr UINTN NVRAM_MAILBOX_SIZE = 24;

// The boot-time context: UINT64 addresses of the store descriptors.
inline constexpr UINTN BOOT_CONTEXT_NV_STORE = 0x2E0;
inline constexpr UINTN BOOT_CONTEXT_VOLATILE_STORE = 0x2E8;
inline constexpr UINTN BOOT_CONTEXT_SIZE = BOOT_CONTEXT_VOLATILE_STORE + 8;

// A store descriptor (the first fields of the driver's NVRAM_STORE, which shares the layout).
inline constexpr UINTN BOOT_STORE_IMAGE = 0;           // UINT64 address
inline constexpr UINTN BOOT_STORE_SIZE = 8;            // UINT64 bytes
inline constexpr UINTN BOOT_STORE_DATA_OFFSET = 0x3C;  // UINT32
inline constexpr UINTN BOOT_STORE_DESCRIPTOR_SIZE = BOOT_STORE_DATA_OFFSET + 4;
