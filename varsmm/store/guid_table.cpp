/*
 * Looks up GUIDs in a table that grows downwards from the end of a store image.
 */
#include "varsmm/store/guid_table.h"

#include "varsmm/store/byte_io.h"

namespace varsmm {

const UINT8* GuidSlot(const NVRAM_STORE& store, UINTN index) {
    if (store.GuidSlot0 == nullptr || index >= GUID_TABLE_MAX_SLOTS) return nullptr;
    UINTN offset = 16 * index;
    // Compares distances, so no pointer below the image is formed; slot 2 needs 32 bytes under
    // slot 0.
    if (static_cast<UINTN>(store.GuidSlot0 - store.Image) < offset) return nullptr;
    return store.GuidSlot0 - offset;
}

INTN GuidTableFind(const NVRAM_STORE& store, const EFI_GUID& guid) {
    for (INTN i = 0; i < store.GuidCount; ++i) {
        const UINT8* slot = GuidSlot(store, static_cast<UINTN>(i));
        if (slot == nullptr) break;
        if (GuidMatchesBytes(guid, slot)) return i;
    }
    return -1;
}

}  // namespace varsmm
