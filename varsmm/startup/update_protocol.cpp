/*
 * Carries preserved variables and boot options from the live NVRAM store into another image,
 * either one supplied by a caller or one loaded from other flash areas. MergeImage works in the
 * caller's buffer and touches the live store only when asked to commit. SwitchAreas changes the
 * live store itself, so it first copies the old contents to a temporary store, which serves both
 * as the source of the kept records and as the way back when the load fails.
 */
#include "uefi/firmware_volume.h"
#include "varsmm/env/smm_env.h"
#include "varsmm/startup/startup.h"
#include "varsmm/store/byte_io.h"
#include "varsmm/store/guids.h"
#include "varsmm/store/name_cache.h"
#include "varsmm/store/preserve.h"
#include "varsmm/store/scratch.h"
#include "varsmm/store/store_commit.h"
#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_header.h"
#include "varsmm/store/store_list.h"
#include "varsmm/store/store_ops_flash.h"
#include "varsmm/store/store_ops_memory.h"
#include "varsmm/store/store_walk.h"

namespace varsmm {

namespace {

// The end is exclusive, so an area may finish exactly at the range end; end >= area rejects a sum
// that wraps.
bool InsideFlashRange(const VARSMM_DRIVER& d, UINT64 area, UINT64 size) {
    UINT64 end = area + size;
    return end >= area && area >= d.FlashRangeBase && end <= d.FlashRangeBase + d.FlashRangeLength;
}

// The backup area must be erased; the main area must carry an NVRAM volume of exactly size bytes.
bool AreasAcceptable(VARSMM_DRIVER& d, UINT64 main, UINT64 backup, UINTN size) {
    FLASH_INTERFACE* flash = d.Store.Env.Flash;
    if (flash == nullptr || flash->FlashRead == nullptr) return false;
    // One scratch buffer serves both reads in turn, since nothing of the backup area is needed
    // after its erase check.
    UINT8* buffer = ScratchAlloc(d.Store, size);
    if (buffer == nullptr) return false;
    bool ok = true;
    if (backup != 0) {
        ok = flash->FlashRead(static_cast<UINTN>(backup), size, buffer) == EFI_SUCCESS &&
             AllErased(buffer, size);
    }
    if (ok) {
        ok = flash->FlashRead(static_cast<UINTN>(main), size, buffer) == EFI_SUCCESS;
        UINTN h = ok ? HeaderAreaLength(buffer, size) : 0;
        // h is also 0 after a failed read, and testing it first keeps the later terms off the
        // buffer. The NVRAM file must fill the rest of the volume: with h = 0x48 and size =
        // 0x20000 its size field has to read 0x1FFB8.
        ok = h != 0 && HeaderFvLength(buffer) == size && h + FFS_HEADER_SIZE <= size &&
             GuidMatchesBytes(NVRAM_FILE_GUID, buffer + h + FFS_OFFSET_NAME) &&
             buffer[h + FFS_OFFSET_TYPE] == EFI_FV_FILETYPE_RAW &&
             Read24(buffer + h + FFS_OFFSET_SIZE) == size - h;
    }
    ScratchFree(d.Store, buffer);
    return ok;
}

}  // namespace

EFI_STATUS EFIAPI MergeImage(NVRAM_UPDATE_PROTOCOL*, VOID* Image, UINTN Size, BOOLEAN Commit) {
    VARSMM_DRIVER& d = Driver();
    NVRAM_CONTEXT& ctx = d.Store;
    if (Image == nullptr || Size == 0) return EFI_INVALID_PARAMETER;
    if (ctx.NvStore == nullptr) return EFI_NOT_READY;
    NVRAM_STORE& nv = *ctx.NvStore;
    // The size must match for a commit only; a plain merge accepts an image of another size.
    if (Commit && Size != nv.Size) return EFI_BAD_BUFFER_SIZE;
    UINT8* image = static_cast<UINT8*>(Image);
    UINTN h = HeaderAreaLength(image, Size);
    // Room for the file header is required because DataOffset is placed right behind it.
    if (h == 0 || HeaderFvLength(image) != Size || h + FFS_HEADER_SIZE > Size) {
        return EFI_VOLUME_CORRUPTED;
    }
    NVRAM_STORE merged{};
    merged.Image = image;
    merged.Size = Size;
    merged.DataOffset = static_cast<UINT32>(h + FFS_HEADER_SIZE);
    merged.Flags = nv.Flags;
    // The target is a plain buffer in memory, so it gets the memory operations whatever form the
    // live store has.
    merged.Ops = MemoryStoreOps(ctx);
    OpenStore(merged);
    EFI_STATUS s = CopyStore(ctx, nv, merged, KeepPreserved, nullptr, PreserveBootOptions);
    if (EFI_ERROR(s)) return s;
    if (!Commit) return s;
    if (nv.Ops == nullptr) return EFI_UNSUPPORTED;
    return StoreCommit(ctx, nv, merged);
}

EFI_STATUS EFIAPI SwitchAreas(NVRAM_UPDATE_PROTOCOL*, UINT64 MainArea, UINT64 BackupArea,
                              UINTN Size) {
    VARSMM_DRIVER& d = Driver();
    NVRAM_CONTEXT& ctx = d.Store;
    if (ctx.NvStore == nullptr || !IsFlashForm(ctx, ctx.NvStore->Ops)) return EFI_UNSUPPORTED;
    if (Size == 0) return EFI_INVALID_PARAMETER;
    if (d.FlashRangeLength == 0 || !InsideFlashRange(d, MainArea, Size) ||
        (BackupArea != 0 && !InsideFlashRange(d, BackupArea, Size))) {
        return EFI_SECURITY_VIOLATION;
    }
    NVRAM_STORE& nv = *ctx.NvStore;
    UINTN old_size = static_cast<UINTN>(nv.Size);
    UINT8* new_image = nullptr;
    // Memory for a larger store is obtained before any state changes, so these failures have
    // nothing to restore. An equal or smaller size reuses the present image buffer.
    if (Size > old_size) {
        new_image = static_cast<UINT8*>(PoolAllocate(ctx.Env, Size));
        if (new_image == nullptr) return EFI_UNSUPPORTED;  // as when the scratch cannot grow
        if (ScratchInit(ctx, Size) != EFI_SUCCESS) {       // keeps the old slots on failure
            PoolFree(ctx.Env, new_image);
            return EFI_UNSUPPORTED;
        }
    }
    // Has to follow ScratchInit, because the check borrows Size bytes of scratch.
    if (!AreasAcceptable(d, MainArea, BackupArea, Size)) {
        PoolFree(ctx.Env, new_image);
        return EFI_SECURITY_VIOLATION;
    }
    NVRAM_FLASH_STORE_OPS& f = ctx.FlashOps;
    NVRAM_FLASH_STORE_OPS saved_areas = f;
    NVRAM_STORE old{};
    EFI_STATUS s = CreateTempStore(ctx, old_size, nv.DataOffset, nv.Flags, &old);
    if (EFI_ERROR(s)) {
        PoolFree(ctx.Env, new_image);
        return s;
    }
    // A full copy is needed, as the load below may overwrite this very buffer.
    CopyMem(old.Image, nv.Image, old_size);
    OpenStore(old);
    // StoreLoad gets no area addresses as arguments, so the new ones must be in place before the
    // call.
    f.MainArea = MainArea;
    f.BackupArea = BackupArea;
    UINT8* old_image = nv.Image;
    if (new_image != nullptr) nv.Image = new_image;
    nv.Size = Size;
    UINT32 data_offset = 0;
    EFI_STATUS load = nv.Ops->StoreLoad(nv.Ops, nv.Image, Size, 0, &data_offset);
    if (EFI_ERROR(load)) {
        // The driver stays on the areas and the image it had.
        f = saved_areas;
        nv.Size = old_size;
        nv.Image = old_image;
        // When the buffer was reused, the failed load may have left it half overwritten.
        CopyMem(nv.Image, old.Image, old_size);
        OpenStore(nv);
        FreeTempStore(ctx, old);
        PoolFree(ctx.Env, new_image);
        return load;
    }
    // The old buffer is released only now, since the failure path above still needed it.
    if (new_image != nullptr) PoolFree(ctx.Env, old_image);
    nv.DataOffset = data_offset;
    OpenStore(nv);
    s = CopyStore(ctx, old, nv, KeepPreserved, nullptr, PreserveBootOptions);
    FreeTempStore(ctx, old);
    // The saved position, the store list and the cache still describe the replaced image. They are
    // renewed even when CopyStore failed, and its status is returned last.
    ctx.EnumIndex = 0;
    PlaceDefaults(ctx);
    NameCacheRebuild(ctx);
    MirrorAllStores(d);
    return s;
}

}  // namespace varsmm
