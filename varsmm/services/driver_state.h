#pragma once
// The driver's state in SMRAM: the store context, the mode switches, the lock list, the
// memory-overwrite key, and the platform services found at start. One instance exists; the
// services with UEFI signatures reach it through Driver().
#include "uefi/dxe_services.h"
#include "uefi/nvram_handoff.h"
#include "uefi/smm_system_table.h"
#include "uefi/variable_protocols.h"
#include "varsmm/auth/secure_boot_state.h"
#include "varsmm/store/nvram_store.h"

namespace varsmm {

inline constexpr UINTN LOCK_LIST_POOL_SIZE = 0x18000;
inline constexpr UINTN LOCK_LIST_HEADER_SIZE = 24;

typedef EFI_STATUS(EFIAPI* MAILBOX_CALLBACK)(VOID);

struct VARSMM_DRIVER;
// Called after every successful write through the main path with its attributes and size;
// start-up installs the mirroring to the boot-time copies here.
typedef void (*AFTER_WRITE_HOOK)(VARSMM_DRIVER& d, UINT32 attributes, UINTN size);

struct VARSMM_DRIVER {
    NVRAM_CONTEXT Store;
    AFTER_WRITE_HOOK AfterWrite;  // or null

    // Mode switches.
    BOOLEAN RuntimeRulesEnabled;
    BOOLEAN ReadyToLockSeen;
    BOOLEAN LockListChecked;
    BOOLEAN MorChecksActive;
    BOOLEAN MorLocked;
    BOOLEAN MorKeyStored;
    UINT8* MorKey;  // 8 bytes of SMRAM

    UINT8* LockList;  // LOCK_LIST pool, or null

    SECURE_BOOT_STATE SecureBoot;

    // Platform services.
    EFI_SYSTEM_TABLE* SystemTable;
    EFI_SMM_SYSTEM_TABLE2* Smst;
    const BUFFER_VALIDATION_PROTOCOL* BufferValidation;
    DXE_SERVICES* DxeServices;
    EFI_RUNTIME_SERVICES* RuntimeServices;  // the table the four entries are written into
    EFI_RUNTIME_SERVICES* BootRuntimeServices;
    UINT8* NvramHob;  // the NVRAM_HOB, or null

    // The flash range that may hold NVRAM areas (Length 0: none captured).
    UINT64 FlashRangeBase;
    UINT64 FlashRangeLength;

    // Hand-over with the boot-time half.
    UINT8* BootContext;
    MAILBOX_CALLBACK MailboxCallback;
    UINT8* MirrorStatus;  // two bytes
    BOOLEAN MirroringStopped;

    // Published interfaces.
    SMM_VARIABLE_PROTOCOL SmmVariable;
    SMM_VARIABLE_PROTOCOL VariableSmi;
    NVRAM_UPDATE_PROTOCOL Update;
    EFI_HANDLE Handle;
    UINT64 RuntimeSwitchTable;  // the address of RuntimeRulesSwitch
};

VARSMM_DRIVER& Driver();

inline bool RuntimeOnlyMode(const VARSMM_DRIVER& d) {
    return d.Store.ExitBootServicesSeen && d.RuntimeRulesEnabled;
}

// SMM configuration table by GUID, or null.
VOID* SmmConfigurationTable(const VARSMM_DRIVER& d, const EFI_GUID& guid);

// Port access through the SMM CPU I/O service (no-ops without it).
UINT8 IoRead8(const VARSMM_DRIVER& d, UINT16 port);
void IoWrite8(const VARSMM_DRIVER& d, UINT16 port, UINT8 value);

}  // namespace varsmm
