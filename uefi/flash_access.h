#pragma once
// The platform's SMM flash access protocol. Its first function fills a pointer with the flash
// interface, a table of function slots; the variable driver uses slots 0, 1, 2, 4 and 5.
// Addresses are physical flash addresses.
#include "uefi/efi_types.h"

// {00FED7C6-AD32-4793-8194-D2D241A33F10}
inline constexpr EFI_GUID FLASH_ACCESS_GUID = {
    0x00FED7C6, 0xAD32, 0x4793, {0x81, 0x94, 0xD2, 0xD2, 0x41, 0xA3, 0x3F, 0x10}};

typedef EFI_STATUS(EFIAPI* FLASH_READ)(UINTN Address, UINTN Length, VOID* Buffer);
typedef EFI_STATUS(EFIAPI* FLASH_ERASE)(UINTN Address, UINTN Length);  // every touched 4 KiB block
typedef EFI_STATUS(EFIAPI* FLASH_WRITE)(UINTN Address, UINTN Length, VOID* Buffer);  // clears bits
typedef EFI_STATUS(EFIAPI* FLASH_WRITE_ENABLE)(VOID);
typedef EFI_STATUS(EFIAPI* FLASH_WRITE_DISABLE)(VOID);

struct FLASH_INTERFACE {
    FLASH_READ FlashRead;                   // slot 0
    FLASH_ERASE FlashErase;                 // slot 1
    FLASH_WRITE FlashWrite;                 // slot 2
    VOID* Reserved;                         // slot 3, not used by the variable driver
    FLASH_WRITE_ENABLE FlashWriteEnable;    // slot 4
    FLASH_WRITE_DISABLE FlashWriteDisable;  // slot 5
};

typedef EFI_STATUS(EFIAPI* FLASH_ACCESS_GET_INTERFACE)(FLASH_INTERFACE** Interface);

struct FLASH_ACCESS_PROTOCOL {
    FLASH_ACCESS_GET_INTERFACE GetInterface;
};
