#pragma once
// The firmware volume and FFS file header in front of a flash-backed store, the store state
// kept in the file's State byte, and the rule that picks the current of two areas.
#include "uefi/efi_types.h"

namespace varsmm {

inline constexpr UINT8 STATE_HEADER_INVALID = 0x20;
inline constexpr UINT8 STORED_STATE_FINISHED = 0xF0;      // state 0x0F
inline constexpr UINT8 STORED_STATE_CONSTRUCTING = 0xFC;  // state 0x03
inline constexpr UINT8 STORED_STATE_SUPERSEDED = 0xE0;    // programmed over the old store

// Length of the header area (volume header and its extension), 0 when there is no valid
// header. The FFS file header follows it.
UINTN HeaderAreaLength(const UINT8* image, UINTN size);
// Offset of the first record, or 0 when the image has no valid header.
inline UINTN HeaderDataOffset(const UINT8* image, UINTN size) {
    UINTN h = HeaderAreaLength(image, size);
    return h == 0 ? 0 : h + 24;
}
UINT64 HeaderFvLength(const UINT8* image);
// Store state (the complement of the stored State byte); 0x20 without a header.
UINT8 StoreState(const UINT8* image, UINTN size);
inline bool StateValid(UINT8 state) { return (state & 0x04) != 0 && state < 0x20; }
// 0 = main, 1 = backup, -1 = neither valid.
int SelectArea(UINT8 main_state, UINT8 backup_state);
// True when the FFS header names the NVRAM file, is a raw file and spans the rest of the volume.
bool NvramFileHeaderValid(const UINT8* image, UINTN size);
// Writes a volume header and file header for an empty store of size bytes (State 0xF0).
void CreateStoreHeader(UINT8* image, UINTN size);

}  // namespace varsmm
