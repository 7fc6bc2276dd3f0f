#pragma once
// The services the store code reaches the platform through. The driver's entry point fills
// this record from the SMM system table and the protocols it locates; tests and tools fill it
// with the board's implementations.
#include "uefi/efi_types.h"
#include "uefi/firmware_volume.h"
#include "uefi/flash_access.h"
#include "uefi/smm_services.h"
#include "uefi/status_code.h"

namespace varsmm {

struct VARSMM_ENV {
    EFI_ALLOCATE_POOL SmmAllocatePool;
    EFI_FREE_POOL SmmFreePool;
    const EFI_SMM_STATUS_CODE_PROTOCOL* StatusCode;  // null: codes are not reported
    FLASH_INTERFACE* Flash;                          // null: no flash form
    // Boot services for reading the defaults file (null when unavailable).
    EFI_LOCATE_HANDLE_BUFFER LocateHandleBuffer;
    EFI_HANDLE_PROTOCOL HandleProtocol;
    EFI_BS_FREE_POOL FreePool;
};

void* PoolAllocate(const VARSMM_ENV& env, UINTN size);
void PoolFree(const VARSMM_ENV& env, void* p);
void ReportStatus(const VARSMM_ENV& env, UINT32 type, UINT32 value);

}  // namespace varsmm
