#pragma once
// The GUID table at the end of a store image: slot i at Image + Size - 16 * (i + 1).
#include "uefi/efi_types.h"
#include "varsmm/store/nvram_store.h"

namespace varsmm {

inline constexpr UINTN GUID_TABLE_MAX_SLOTS = 256;

// Address of slot i, or null when it lies outside the image.
const UINT8* GuidSlot(const NVRAM_STORE& store, UINTN index);
// Index of the GUID among the slots in use, or -1.
INTN GuidTableFind(const NVRAM_STORE& store, const EFI_GUID& guid);
// Address of the slot the next GUID would take; records stay below it.
// Clamped to the image start for images too small for their table.
inline UINT8* NextGuidSlot(const NVRAM_STORE& store) {
    UINT64 table = 16 * (static_cast<UINT64>(store.GuidCount < 0 ? 0 : store.GuidCount) + 1);
    return table > store.Size ? store.Image : store.Image + (store.Size - table);
}

}  // namespace varsmm
