/*
 * Lays out the tables through which a driver reaches services while running in SMM. Control starts
 * at the SMM base protocol, which reports whether the caller is in SMM and hands back the address
 * of the system table. From that table the driver allocates SMM memory, does port and memory
 * access, publishes and locates protocols, and registers SMI handlers. Calls go through function
 * pointers at fixed positions, so member order and width are the binary contract with the
 * firmware.
 */
#pragma once
// The SMM system table (PI, EFI_SMM_SYSTEM_TABLE2) and the SMM base protocol
// through which a driver finds it. Members the variable driver never calls are untyped slots.
#include "uefi/smm_services.h"
#include "uefi/system_table.h"

enum EFI_ALLOCATE_TYPE : UINT32 { AllocateAnyPages = 0, AllocateMaxAddress, AllocateAddress };
enum EFI_INTERFACE_TYPE : UINT32 { EFI_NATIVE_INTERFACE = 0 };

// EFI_SMM_CPU_IO2_PROTOCOL: port and memory access from SMM.
enum EFI_SMM_IO_WIDTH : UINT32 { SMM_IO_UINT8 = 0, SMM_IO_UINT16 = 1, SMM_IO_UINT32 = 2 };
struct EFI_SMM_CPU_IO2_PROTOCOL;
typedef EFI_STATUS(EFIAPI* EFI_SMM_CPU_IO2)(const EFI_SMM_CPU_IO2_PROTOCOL* This,
                                             EFI_SMM_IO_WIDTH Width, UINT64 Address, UINTN Count,
                                             VOID* Buffer);
struct EFI_SMM_IO_ACCESS2 {
    EFI_SMM_CPU_IO2 Read;
    EFI_SMM_CPU_IO2 Write;
};
// Read comes before Write within each pair and Mem before Io, so Io.Write is the fourth pointer.
// Swapping the pairs would turn a port access into a memory access at the same number.
struct EFI_SMM_CPU_IO2_PROTOCOL {
    EFI_SMM_IO_ACCESS2 Mem;
    EFI_SMM_IO_ACCESS2 Io;
};

// The struct keyword declares EFI_SMM_SYSTEM_TABLE2 ahead of its definition. In C++ a name first
// seen this way in a parameter list belongs to the enclosing namespace, so it is the same type as
// the table below.
typedef EFI_STATUS(EFIAPI* EFI_SMM_INSTALL_CONFIGURATION_TABLE)(
    const struct EFI_SMM_SYSTEM_TABLE2* SystemTable, const EFI_GUID* Guid, VOID* Table,
    UINTN TableSize);
// Memory is read as well as written: with AllocateMaxAddress it carries the highest acceptable
// address in, with AllocateAddress the exact one, and the base of the allocation comes out.
typedef EFI_STATUS(EFIAPI* EFI_ALLOCATE_PAGES)(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                                UINTN Pages, EFI_PHYSICAL_ADDRESS* Memory);
typedef EFI_STATUS(EFIAPI* EFI_FREE_PAGES)(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
typedef EFI_STATUS(EFIAPI* EFI_INSTALL_PROTOCOL_INTERFACE)(EFI_HANDLE* Handle,
                                                            const EFI_GUID* Protocol,
                                                            EFI_INTERFACE_TYPE InterfaceType,
                                                            VOID* Interface);
typedef EFI_STATUS(EFIAPI* EFI_SMM_NOTIFY_FN)(const EFI_GUID* Protocol, VOID* Interface,
                                               EFI_HANDLE Handle);
typedef EFI_STATUS(EFIAPI* EFI_SMM_REGISTER_PROTOCOL_NOTIFY)(const EFI_GUID* Protocol,
                                                              EFI_SMM_NOTIFY_FN Function,
                                                              VOID** Registration);
typedef EFI_STATUS(EFIAPI* EFI_SMM_HANDLER_ENTRY_POINT2)(EFI_HANDLE DispatchHandle,
                                                          const VOID* Context, VOID* CommBuffer,
                                                          UINTN* CommBufferSize);
typedef EFI_STATUS(EFIAPI* EFI_SMM_INTERRUPT_REGISTER)(EFI_SMM_HANDLER_ENTRY_POINT2 Handler,
                                                        const EFI_GUID* HandlerType,
                                                        EFI_HANDLE* DispatchHandle);
typedef EFI_STATUS(EFIAPI* EFI_SMM_INTERRUPT_MANAGE)(const EFI_GUID* HandlerType,
                                                      const VOID* Context, VOID* CommBuffer,
                                                      UINTN* CommBufferSize);

struct EFI_SMM_SYSTEM_TABLE2 {
    EFI_TABLE_HEADER Hdr;
    CHAR16* SmmFirmwareVendor;
    UINT32 SmmFirmwareRevision;
    EFI_SMM_INSTALL_CONFIGURATION_TABLE SmmInstallConfigurationTable;
    // Held by value, not through a pointer: its four function pointers take 32 bytes on x86-64,
    // and any change to their number moves every later member.
    EFI_SMM_CPU_IO2_PROTOCOL SmmIo;
    EFI_ALLOCATE_POOL SmmAllocatePool;
    EFI_FREE_POOL SmmFreePool;
    EFI_ALLOCATE_PAGES SmmAllocatePages;
    EFI_FREE_PAGES SmmFreePages;
    VOID* SmmStartupThisAp;
    UINTN CurrentlyExecutingCpu;
    UINTN NumberOfCpus;
    UINTN* CpuSaveStateSize;
    VOID** CpuSaveState;
    // Bounds the walk over SmmConfigurationTable. These entries are SMM's own list, separate from
    // the one in EFI_SYSTEM_TABLE, so a GUID published in one need not appear in the other.
    UINTN NumberOfTableEntries;
    EFI_CONFIGURATION_TABLE* SmmConfigurationTable;
    EFI_INSTALL_PROTOCOL_INTERFACE SmmInstallProtocolInterface;
    VOID* SmmUninstallProtocolInterface;
    VOID* SmmHandleProtocol;
    EFI_SMM_REGISTER_PROTOCOL_NOTIFY SmmRegisterProtocolNotify;
    VOID* SmmLocateHandle;
    EFI_LOCATE_PROTOCOL SmmLocateProtocol;
    EFI_SMM_INTERRUPT_MANAGE SmiManage;
    EFI_SMM_INTERRUPT_REGISTER SmiHandlerRegister;
    VOID* SmiHandlerUnRegister;
};

// EFI_SMM_BASE2_PROTOCOL {F4CCBFB7-F6E0-47FD-9DD4-10A8F150C191}
inline constexpr EFI_GUID EFI_SMM_BASE2_PROTOCOL_GUID = {
    0xF4CCBFB7, 0xF6E0, 0x47FD, {0x9D, 0xD4, 0x10, 0xA8, 0xF1, 0x50, 0xC1, 0x91}};
struct EFI_SMM_BASE2_PROTOCOL;
typedef EFI_STATUS(EFIAPI* EFI_SMM_INSIDE_OUT2)(const EFI_SMM_BASE2_PROTOCOL* This,
                                                 BOOLEAN* InSmram);
typedef EFI_STATUS(EFIAPI* EFI_SMM_GET_SMST_LOCATION2)(const EFI_SMM_BASE2_PROTOCOL* This,
                                                        EFI_SMM_SYSTEM_TABLE2** Smst);
struct EFI_SMM_BASE2_PROTOCOL {
    EFI_SMM_INSIDE_OUT2 InSmm;
    EFI_SMM_GET_SMST_LOCATION2 GetSmstLocation;
};

// EFI_SMM_READY_TO_LOCK_PROTOCOL {47B7FA8C-F4BD-4AF6-8200-333086F0D2C8}: notification only.
inline constexpr EFI_GUID EFI_SMM_READY_TO_LOCK_PROTOCOL_GUID = {
    0x47B7FA8C, 0xF4BD, 0x4AF6, {0x82, 0x00, 0x33, 0x30, 0x86, 0xF0, 0xD2, 0xC8}};

// Page services count in this unit, so byte sizes must be rounded up: 0x1001 bytes take 2 pages.
inline constexpr UINTN EFI_PAGE_SIZE = 0x1000;
