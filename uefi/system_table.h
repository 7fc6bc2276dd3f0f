/*
 * Describes the root table a UEFI driver receives at its entry point and the two service tables
 * hanging from it. From EFI_SYSTEM_TABLE a driver follows BootServices to locate protocols and
 * firmware volumes, RuntimeServices to reach the variable calls, and ConfigurationTable to find
 * data published under a GUID. The firmware owns and fills these tables, so their layout has to
 * match it exactly, and the assertions at the end pin the offsets of key members.
 */
#pragma once
// The UEFI system table with the boot services and runtime services the variable driver
// calls. Members the driver never calls are kept as untyped slots so that every member sits
// at its published offset.
#include "uefi/efi_types.h"
#include "uefi/firmware_volume.h"

// 24 bytes with no padding: one 8-byte field and four 4-byte ones. The first service pointer of
// each table therefore sits at 0x18.
struct EFI_TABLE_HEADER {
    UINT64 Signature;
    UINT32 Revision;
    UINT32 HeaderSize;
    UINT32 CRC32;
    UINT32 Reserved;
};

// Entries are found by comparing VendorGuid one by one, up to NumberOfTableEntries. What
// VendorTable points to depends on the GUID, so it must be cast to match.
struct EFI_CONFIGURATION_TABLE {
    EFI_GUID VendorGuid;
    VOID* VendorTable;
};

typedef EFI_STATUS(EFIAPI* EFI_GET_VARIABLE)(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                              UINT32* Attributes, UINTN* DataSize, VOID* Data);
// Enumeration keeps its place in the arguments: it starts with an empty name, and each call takes
// the previous name and GUID and overwrites them with the next.
typedef EFI_STATUS(EFIAPI* EFI_GET_NEXT_VARIABLE_NAME)(UINTN* VariableNameSize,
                                                        CHAR16* VariableName,
                                                        EFI_GUID* VendorGuid);
typedef EFI_STATUS(EFIAPI* EFI_SET_VARIABLE)(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                              UINT32 Attributes, UINTN DataSize, const VOID* Data);
typedef EFI_STATUS(EFIAPI* EFI_QUERY_VARIABLE_INFO)(UINT32 Attributes,
                                                     UINT64* MaximumVariableStorageSize,
                                                     UINT64* RemainingVariableStorageSize,
                                                     UINT64* MaximumVariableSize);

struct EFI_RUNTIME_SERVICES {
    EFI_TABLE_HEADER Hdr;
    VOID* GetTime;
    VOID* SetTime;
    VOID* GetWakeupTime;
    VOID* SetWakeupTime;
    VOID* SetVirtualAddressMap;
    VOID* ConvertPointer;
    EFI_GET_VARIABLE GetVariable;
    EFI_GET_NEXT_VARIABLE_NAME GetNextVariableName;
    EFI_SET_VARIABLE SetVariable;
    VOID* GetNextHighMonotonicCount;
    VOID* ResetSystem;
    VOID* UpdateCapsule;
    VOID* QueryCapsuleCapabilities;
    EFI_QUERY_VARIABLE_INFO QueryVariableInfo;
};

typedef EFI_STATUS(EFIAPI* EFI_LOCATE_PROTOCOL)(const EFI_GUID* Protocol, VOID* Registration,
                                                 VOID** Interface);

struct EFI_BOOT_SERVICES {
    EFI_TABLE_HEADER Hdr;
    VOID* RaiseTPL;
    VOID* RestoreTPL;
    VOID* AllocatePages;
    VOID* FreePages;
    VOID* GetMemoryMap;
    VOID* AllocatePool;
    // Releases the handle array that LocateHandleBuffer allocates for its caller, which is why
    // this slot is typed.
    EFI_BS_FREE_POOL FreePool;
    VOID* CreateEvent;
    VOID* SetTimer;
    VOID* WaitForEvent;
    VOID* SignalEvent;
    VOID* CloseEvent;
    VOID* CheckEvent;
    VOID* InstallProtocolInterface;
    VOID* ReinstallProtocolInterface;
    VOID* UninstallProtocolInterface;
    EFI_HANDLE_PROTOCOL HandleProtocol;
    VOID* Reserved;
    VOID* RegisterProtocolNotify;
    VOID* LocateHandle;
    VOID* LocateDevicePath;
    VOID* InstallConfigurationTable;
    VOID* LoadImage;
    VOID* StartImage;
    VOID* Exit;
    VOID* UnloadImage;
    VOID* ExitBootServices;
    VOID* GetNextMonotonicCount;
    VOID* Stall;
    VOID* SetWatchdogTimer;
    VOID* ConnectController;
    VOID* DisconnectController;
    VOID* OpenProtocol;
    VOID* CloseProtocol;
    VOID* OpenProtocolInformation;
    VOID* ProtocolsPerHandle;
    EFI_LOCATE_HANDLE_BUFFER LocateHandleBuffer;
    // 37 pointers follow the header before this one, giving 24 + 37 * 8 = 320, the 0x140 asserted
    // below. Dropping or adding a slot above breaks the build on x86-64.
    EFI_LOCATE_PROTOCOL LocateProtocol;
    VOID* InstallMultipleProtocolInterfaces;
    VOID* UninstallMultipleProtocolInterfaces;
    VOID* CalculateCrc32;
    VOID* CopyMem;
    VOID* SetMem;
    VOID* CreateEventEx;
};

struct EFI_SYSTEM_TABLE {
    EFI_TABLE_HEADER Hdr;
    CHAR16* FirmwareVendor;
    // On x86-64 the compiler adds 4 bytes after this field to align the next pointer; packing the
    // struct would shift everything below it.
    UINT32 FirmwareRevision;
    EFI_HANDLE ConsoleInHandle;
    VOID* ConIn;
    EFI_HANDLE ConsoleOutHandle;
    VOID* ConOut;
    EFI_HANDLE StandardErrorHandle;
    VOID* StdErr;
    EFI_RUNTIME_SERVICES* RuntimeServices;
    EFI_BOOT_SERVICES* BootServices;
    UINTN NumberOfTableEntries;
    EFI_CONFIGURATION_TABLE* ConfigurationTable;
};

typedef EFI_STATUS(EFIAPI* EFI_IMAGE_ENTRY_POINT)(EFI_HANDLE ImageHandle,
                                                   EFI_SYSTEM_TABLE* SystemTable);

#if defined(__x86_64__)
// The expected offsets assume 8-byte pointers, hence the x86-64 guard. Here six untyped slots
// follow the header: 24 + 6 * 8 = 0x48.
static_assert(offsetof(EFI_RUNTIME_SERVICES, GetVariable) == 0x48, "runtime services layout");
static_assert(offsetof(EFI_RUNTIME_SERVICES, GetNextVariableName) == 0x50, "runtime services layout");
static_assert(offsetof(EFI_RUNTIME_SERVICES, SetVariable) == 0x58, "runtime services layout");
static_assert(offsetof(EFI_RUNTIME_SERVICES, QueryVariableInfo) == 0x80, "runtime services layout");
static_assert(offsetof(EFI_BOOT_SERVICES, LocateProtocol) == 0x140, "boot services layout");
static_assert(offsetof(EFI_SYSTEM_TABLE, ConfigurationTable) == 0x70, "system table layout");
#endif
