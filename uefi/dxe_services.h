/*
 * Declares the part of the DXE services table needed to look up the memory region that holds an
 * address and read its attributes; the table itself is a configuration table matched by GUID.
 */
#pragma once
// The DXE services table (PI) with GetMemorySpaceDescriptor, the only member the
// variable driver calls.
#include "uefi/system_table.h"

// {05AD34BA-6F02-4214-952E-4DA0398E2BB9}
inline constexpr EFI_GUID DXE_SERVICES_TABLE_GUID = {
    0x05AD34BA, 0x6F02, 0x4214, {0x95, 0x2E, 0x4D, 0xA0, 0x39, 0x8E, 0x2B, 0xB9}};

struct EFI_GCD_MEMORY_SPACE_DESCRIPTOR {
    EFI_PHYSICAL_ADDRESS BaseAddress;
    UINT64 Length;
    UINT64 Capabilities;
    UINT64 Attributes;
    UINT32 GcdMemoryType;
    EFI_HANDLE ImageHandle;
    EFI_HANDLE DeviceHandle;
};

typedef EFI_STATUS(EFIAPI* EFI_GET_MEMORY_SPACE_DESCRIPTOR)(
    EFI_PHYSICAL_ADDRESS BaseAddress, EFI_GCD_MEMORY_SPACE_DESCRIPTOR* Descriptor);

struct DXE_SERVICES {
    EFI_TABLE_HEADER Hdr;
    VOID* AddMemorySpace;
    VOID* AllocateMemorySpace;
    VOID* FreeMemorySpace;
    VOID* RemoveMemorySpace;
    // Reached by position, so the four untyped slots above must stay in place for the call to land
    // on the right function.
    EFI_GET_MEMORY_SPACE_DESCRIPTOR GetMemorySpaceDescriptor;
    VOID* SetMemorySpaceAttributes;
    VOID* GetMemorySpaceMap;
};
