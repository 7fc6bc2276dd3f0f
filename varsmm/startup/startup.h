#pragma once
// Start-up of the driver and the interfaces it publishes in SMM.
#include "varsmm/services/driver_state.h"

extern "C" EFI_STATUS EFIAPI VarsmmDriverEntry(EFI_HANDLE ImageHandle,
                                               EFI_SYSTEM_TABLE* SystemTable);

namespace varsmm {

// The GUIDed SMI handler of VARIABLE_SMI_GUID.
EFI_STATUS EFIAPI VariableSmiHandler(EFI_HANDLE DispatchHandle, const VOID* Context,
                                     VOID* CommBuffer, UINTN* CommBufferSize);
// Serves one request from an aligned communication buffer of length bytes (at least 8).
void ServeSmiRequest(VARSMM_DRIVER& d, UINT8* buffer, UINTN length);

// Fills the three protocol tables of the driver.
void InitPublishedInterfaces(VARSMM_DRIVER& d);
// Runtime services entries, the protocols on one new handle and the runtime-switch table.
EFI_STATUS PublishInterfaces(VARSMM_DRIVER& d);

EFI_STATUS EFIAPI ReadyToLockNotify(const EFI_GUID* Protocol, VOID* Interface, EFI_HANDLE Handle);
EFI_STATUS EFIAPI RuntimeRulesSwitch(UINTN Suspend);
void ExitBootServicesRequest(VARSMM_DRIVER& d);

// Store set-up from the NVRAM_HOB (entry sequence, step 2).
EFI_STATUS SetUpStores(VARSMM_DRIVER& d);
// The NvramMailBox hand-over (entry sequence, steps 5 and 6).
EFI_STATUS TakeOverBootStores(VARSMM_DRIVER& d);
// Copies the SMRAM images a write changed out to the boot-time copies (the driver's
// AfterWrite hook).
void MirrorStores(VARSMM_DRIVER& d, UINT32 attributes, UINTN size);
// Copies both SMRAM images out to the boot-time copies (SwitchAreas).
void MirrorAllStores(VARSMM_DRIVER& d);

EFI_STATUS EFIAPI MergeImage(NVRAM_UPDATE_PROTOCOL* This, VOID* Image, UINTN Size, BOOLEAN Commit);
EFI_STATUS EFIAPI SwitchAreas(NVRAM_UPDATE_PROTOCOL* This, UINT64 MainArea, UINT64 BackupArea,
                              UINTN Size);

}  // namespace varsmm
