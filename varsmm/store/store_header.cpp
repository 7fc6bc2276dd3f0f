/*
 * Recognises, grades and writes the volume header and file header in front of a store image.
 * HeaderAreaLength is the gate: StoreState and NvramFileHeaderValid ask it where the file header
 * starts and reject the image when it answers 0. SelectArea then compares two states to pick the
 * current area, and CreateStoreHeader lays down a header meant to pass those same checks.
 */
#include "varsmm/store/store_header.h"

#include "uefi/firmware_volume.h"
#include "varsmm/store/byte_io.h"
#include "varsmm/store/guids.h"

namespace varsmm {

UINTN HeaderAreaLength(const UINT8* image, UINTN size) {
    if (image == nullptr || size < FV_HEADER_LENGTH + FFS_HEADER_SIZE) return 0;
    if (Read32(image + FV_OFFSET_SIGNATURE) != FV_SIGNATURE) return 0;
    if (Read16(image + FV_OFFSET_HEADER_LENGTH) != FV_HEADER_LENGTH) return 0;
    UINTN ext = Read16(image + FV_OFFSET_EXT_HEADER_OFFSET);
    UINTN h = FV_HEADER_LENGTH;
    if (ext != 0) {
        // Both extension fields are bounded before use, which caps the result at 376 (212 + 160 =
        // 372, rounded up). A caller that reads 400 bytes therefore sees the whole header area and
        // the file header.
        if (ext < 72 || ext > 212 || ext + FV_EXT_HEADER_OFFSET_SIZE + 4 > size) return 0;
        UINT32 ext_size = Read32(image + ext + FV_EXT_HEADER_OFFSET_SIZE);
        if (ext_size < 20 || ext_size > 160) return 0;
        // The file header starts on an 8-byte boundary: offset 72 with size 20 ends at 92 and
        // gives 96.
        h = (ext + ext_size + 7) & ~static_cast<UINTN>(7);
    }
    if (h + FFS_HEADER_SIZE > size) return 0;
    return h;
}

UINT64 HeaderFvLength(const UINT8* image) { return Read64(image + FV_OFFSET_FV_LENGTH); }

UINT8 StoreState(const UINT8* image, UINTN size) {
    UINTN h = HeaderAreaLength(image, size);
    if (h == 0) return STATE_HEADER_INVALID;
    UINT8 stored = image[h + FFS_OFFSET_STATE];
    // 0xFF is the erased byte, so no state has been programmed yet.
    if (stored == 0xFF) return STATE_HEADER_INVALID;
    return static_cast<UINT8>(~stored);
}

int SelectArea(UINT8 a, UINT8 b) {
    bool va = StateValid(a), vb = StateValid(b);
    if (va && !vb) return 0;
    if (!va && vb) return 1;
    if (!va && !vb) return -1;
    // With both valid, a deleted backup loses first, so main also wins when both are deleted.
    // Otherwise a store not yet marked for update beats a marked one: main 0x0F against backup
    // 0x07 gives 1.
    if (b & EFI_FILE_DELETED) return 0;
    if (a & EFI_FILE_DELETED) return 1;
    if (a & EFI_FILE_MARKED_FOR_UPDATE) return (b & EFI_FILE_MARKED_FOR_UPDATE) ? 0 : 1;
    return 0;
}

bool NvramFileHeaderValid(const UINT8* image, UINTN size) {
    UINTN h = HeaderAreaLength(image, size);
    if (h == 0) return false;
    const UINT8* f = image + h;
    return GuidMatchesBytes(NVRAM_FILE_GUID, f + FFS_OFFSET_NAME) &&
           f[FFS_OFFSET_TYPE] == EFI_FV_FILETYPE_RAW && Read24(f + FFS_OFFSET_SIZE) == size - h;
}

void CreateStoreHeader(UINT8* image, UINTN size) {
    SetMem(image, FV_HEADER_LENGTH + FFS_HEADER_SIZE, 0xFF);
    SetMem(image, 16, 0);  // ZeroVector
    Write64(image + FV_OFFSET_FV_LENGTH, size);
    Write32(image + FV_OFFSET_SIGNATURE, FV_SIGNATURE);
    Write32(image + FV_OFFSET_ATTRIBUTES, 0);
    Write16(image + FV_OFFSET_HEADER_LENGTH, FV_HEADER_LENGTH);
    Write16(image + FV_OFFSET_CHECKSUM, 0);
    Write16(image + FV_OFFSET_EXT_HEADER_OFFSET, 0);
    image[54] = 0;
    image[FV_OFFSET_REVISION] = 2;
    // One block map entry of 4 KiB blocks and the terminating zero entry.
    Write32(image + FV_OFFSET_BLOCK_MAP, static_cast<UINT32>(size / 4096));
    Write32(image + FV_OFFSET_BLOCK_MAP + 4, 4096);
    Write64(image + FV_OFFSET_BLOCK_MAP + 8, 0);
    UINT8* f = image + FV_HEADER_LENGTH;
    GuidToBytes(NVRAM_FILE_GUID, f + FFS_OFFSET_NAME);
    Write16(f + FFS_OFFSET_INTEGRITY, 0xAA55);
    f[FFS_OFFSET_TYPE] = EFI_FV_FILETYPE_RAW;
    f[FFS_OFFSET_ATTRIBUTES] = 0;
    // Includes the file header itself, matching the size - h that NvramFileHeaderValid expects.
    Write24(f + FFS_OFFSET_SIZE, static_cast<UINT32>(size - FV_HEADER_LENGTH));
    f[FFS_OFFSET_STATE] = STORED_STATE_FINISHED;
}

}  // namespace varsmm
