#pragma once
// The pool services of the SMM system table (PI, SmmAllocatePool / SmmFreePool).
#include "uefi/efi_types.h"

typedef EFI_STATUS(EFIAPI* EFI_ALLOCATE_POOL)(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID** Buffer);
typedef EFI_STATUS(EFIAPI* EFI_FREE_POOL)(VOID* Buffer);
