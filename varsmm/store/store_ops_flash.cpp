/*
 * Mirrors a store image in flash and keeps one of up to two areas current. MainArea stands for the
 * area the image mirrors, whichever of the two that is, and Delta turns an image address into its
 * flash address. A small change runs BeginWrite, then Erase or Write, then EndWrite. A whole
 * rewrite runs StorePrepareRewrite, the record writes and StoreFinishRewrite: with a backup area,
 * the new store is built in the other area and takes over through State bytes, so the old one
 * stays selectable until the end.
 */
#include "varsmm/store/store_ops_flash.h"

#include "uefi/firmware_volume.h"
#include "varsmm/store/byte_io.h"
#include "varsmm/store/scratch.h"
#include "varsmm/store/store_header.h"
#include "varsmm/store/store_ops_memory.h"

namespace varsmm {

namespace {

// The cast relies on the Ops table sitting at the start of the flash form.
NVRAM_FLASH_STORE_OPS& Form(NVRAM_STORE_OPS* This) {
    return *reinterpret_cast<NVRAM_FLASH_STORE_OPS*>(This);
}

// With the image at 0x1000 and MainArea at 0x800000, Delta is 0x7FF000, so image address 0x1010
// maps to 0x800010.
UINT64 FlashAddress(const NVRAM_FLASH_STORE_OPS& f, const UINT8* address) {
    return static_cast<UINT64>(reinterpret_cast<UINTN>(address)) + static_cast<UINT64>(f.Delta);
}

void Recompute(NVRAM_FLASH_STORE_OPS& f, const UINT8* image) {
    f.Delta = static_cast<INT64>(f.MainArea - static_cast<UINT64>(reinterpret_cast<UINTN>(image)));
}

// Delta must follow the swap, or later writes through the image would land in the area just left.
// A second swap undoes the first.
void SwapAreas(NVRAM_FLASH_STORE_OPS& f, const UINT8* image) {
    UINT64 t = f.MainArea;
    f.MainArea = f.BackupArea;
    f.BackupArea = t;
    Recompute(f, image);
}

void ReportFlashError(NVRAM_FLASH_STORE_OPS& f) {
    if (!f.Context->ExitBootServicesSeen) {
        ReportStatus(f.Context->Env, EFI_ERROR_CODE | EFI_ERROR_MAJOR, STATUS_ERROR_FLASH);
    }
}

bool Read(NVRAM_FLASH_STORE_OPS& f, UINT64 address, UINTN length, void* out) {
    return f.Flash != nullptr &&
           !EFI_ERROR(f.Flash->FlashRead(static_cast<UINTN>(address), length, out));
}
bool Program(NVRAM_FLASH_STORE_OPS& f, UINT64 address, UINTN length, const void* in) {
    return f.Flash != nullptr && !EFI_ERROR(f.Flash->FlashWrite(static_cast<UINTN>(address), length,
                                                                const_cast<void*>(in)));
}
bool Enable(NVRAM_FLASH_STORE_OPS& f) {
    return f.Flash != nullptr && !EFI_ERROR(f.Flash->FlashWriteEnable());
}
void Disable(NVRAM_FLASH_STORE_OPS& f) {
    if (f.Flash != nullptr) f.Flash->FlashWriteDisable();
}

// Erases the blocks under [address, address + length) and puts back the bytes of those blocks
// that lie outside the range.
bool EraseKeepingNeighbours(NVRAM_FLASH_STORE_OPS& f, UINT64 address, UINTN length) {
    if (f.Flash == nullptr) return false;
    UINTN head = static_cast<UINTN>(address % FLASH_BLOCK_SIZE);
    // For address 0x1100 and length 0x200, head is 0x100 and tail is 0xFFF - 0x2FF = 0xD00, which
    // reaches the block end at 0x2000.
    UINTN tail =
        FLASH_BLOCK_SIZE - 1 - static_cast<UINTN>((address + length - 1) % FLASH_BLOCK_SIZE);
    UINT8* keep = nullptr;
    if (head + tail > 0) {
        keep = ScratchAlloc(*f.Context, head + tail);
        if (keep == nullptr) return false;
        // The neighbours are saved before the erase, head first and tail behind it in one buffer;
        // if they cannot be read, nothing is erased.
        if (!Read(f, address - head, head, keep) || !Read(f, address + length, tail, keep + head)) {
            ScratchFree(*f.Context, keep);
            return false;
        }
    }
    bool ok = !EFI_ERROR(f.Flash->FlashErase(static_cast<UINTN>(address), length));
    // Neighbours that were all 0xFF already match the erased block and need no programming.
    if (ok && head > 0 && !AllErased(keep, head)) ok = Program(f, address - head, head, keep);
    if (ok && tail > 0 && !AllErased(keep + head, tail))
        ok = Program(f, address + length, tail, keep + head);
    if (keep != nullptr) ScratchFree(*f.Context, keep);
    return ok;
}

// True when the flash bytes [address, address + length) all read 0xFF.
bool FlashRangeErased(NVRAM_FLASH_STORE_OPS& f, UINT64 address, UINTN length) {
    UINT8 chunk[256];
    for (UINTN done = 0; done < length;) {
        UINTN n = length - done < sizeof chunk ? length - done : sizeof chunk;
        // A failed read counts as not erased, so EraseArea erases the block rather than trusting
        // it.
        if (!Read(f, address + done, n, chunk) || !AllErased(chunk, n)) return false;
        done += n;
    }
    return true;
}

// Erases an area for a rewrite: only the runs of blocks that hold programmed bytes, so a
// mostly empty area costs few erase cycles.
bool EraseArea(NVRAM_FLASH_STORE_OPS& f, UINT64 area, UINTN size) {
    UINT64 end = area + size;
    UINT64 run = 0;
    bool in_run = false;
    // Walks block by block and erases when a run ends. With blocks dirty, dirty, clean, dirty, the
    // first two go in one call and the last one goes in the return statement, which closes a run
    // still open at the end.
    for (UINT64 at = area; at < end;) {
        UINT64 block_end = (at / FLASH_BLOCK_SIZE + 1) * FLASH_BLOCK_SIZE;
        if (block_end > end) block_end = end;
        bool dirty = !FlashRangeErased(f, at, static_cast<UINTN>(block_end - at));
        if (dirty && !in_run) run = at;
        if (!dirty && in_run && !EraseKeepingNeighbours(f, run, static_cast<UINTN>(at - run)))
            return false;
        in_run = dirty;
        at = block_end;
    }
    return !in_run || EraseKeepingNeighbours(f, run, static_cast<UINTN>(end - run));
}

BOOLEAN FlashBeginWrite(NVRAM_STORE_OPS* This, UINT8*, UINTN) {
    NVRAM_FLASH_STORE_OPS& f = Form(This);
    if (Enable(f)) return 1;
    ReportFlashError(f);
    return 0;
}

BOOLEAN FlashEndWrite(NVRAM_STORE_OPS* This, UINT8*, UINTN) {
    NVRAM_FLASH_STORE_OPS& f = Form(This);
    return f.Flash != nullptr && !EFI_ERROR(f.Flash->FlashWriteDisable());
}

// Does not enable flash writes itself, so the call belongs between BeginWrite and EndWrite; the
// same holds for FlashWriteOp.
BOOLEAN FlashEraseOp(NVRAM_STORE_OPS* This, UINT8* address, UINTN length) {
    NVRAM_FLASH_STORE_OPS& f = Form(This);
    // The image stands in for the flash here: an already erased range costs no erase cycle,
    // provided the mirror is accurate.
    if (length == 0 || AllErased(address, length)) return 1;
    UINT64 at = FlashAddress(f, address);
    if (EraseKeepingNeighbours(f, at, length)) {
        SetMem(address, length, 0xFF);
        return 1;
    }
    ReportStatus(f.Context->Env, EFI_ERROR_CODE | EFI_ERROR_MAJOR, STATUS_ERROR_FLASH);
    // A failed erase may have changed part of the range, so the image takes over what flash now
    // holds.
    Read(f, at, length, address);
    return 0;
}

BOOLEAN FlashWriteOp(NVRAM_STORE_OPS* This, UINT8* address, UINTN length, const VOID* source) {
    NVRAM_FLASH_STORE_OPS& f = Form(This);
    if (length == 0) return 1;
    UINT64 at = FlashAddress(f, address);
    // Flash only clears bits: bytes programmed over programmed bytes may not read back as
    // written, and such a write has failed.
    bool mapped = f.Delta == 0;  // the image is the flash itself
    // The readback goes straight into the image, which updates the mirror and verifies the write
    // in one step. The source must not overlap the target, or the readback would overwrite it
    // before the comparison.
    if (Program(f, at, length, source) && (mapped || Read(f, at, length, address)) &&
        SameMem(address, source, length)) {
        return 1;
    }
    ReportFlashError(f);
    Read(f, at, length, address);
    return 0;
}

// Leaves an image with a header and an erased record area, ready for the records to be written
// again. The old records vanish from the image, so the caller must have copied the ones it wants
// to keep. Once it succeeds with a backup area, StoreFinishRewrite has to follow to settle which
// area is current.
EFI_STATUS FlashPrepareRewrite(NVRAM_STORE_OPS* This, UINT8* image, UINTN size) {
    NVRAM_FLASH_STORE_OPS& f = Form(This);
    ReportRewriteProgress(*f.Context);
    bool created = false;
    UINTN h = HeaderAreaLength(image, size);
    // A header that gives another volume length is replaced as well, since FlashLoad would refuse
    // it.
    if (h == 0 || HeaderFvLength(image) != size) {
        CreateStoreHeader(image, size);
        created = true;
        h = HeaderAreaLength(image, size);
    }
    if (h == 0) return EFI_UNSUPPORTED;
    UINTN d = h + 24;
    UINT8* state = image + h + FFS_OFFSET_STATE;
    bool swapped = false;
    bool ok = true;
    if (f.BackupArea != 0) {
        // The main area held no usable header, so it first gets an empty finished store. That
        // leaves something valid to fall back on while the other area is being built.
        if (created) {
            ok = Enable(f);
            ok = ok && EraseArea(f, f.MainArea, size);
            ok = ok && Program(f, f.MainArea, d, image);
            Disable(f);
        }
        if (ok) {
            // From here MainArea is the area under construction. Its stored State 0xFC means state
            // 0x03, which StateValid rejects, so an interrupted build is not selected at the next
            // load.
            SwapAreas(f, image);
            swapped = true;
            *state = STORED_STATE_CONSTRUCTING;
        }
    } else if (!StateValid(StoreState(image, size))) {
        // Rewritten in place: the single area must come out valid or the next load would
        // discard it again.
        *state = STORED_STATE_FINISHED;
    }
    if (ok) {
        ok = Enable(f);
        ok = ok && EraseArea(f, f.MainArea, size);
        // Only the header is programmed; the records follow through Write, and the erased
        // remainder already matches the image fill below.
        ok = ok && Program(f, f.MainArea, d, image);
        Disable(f);
    }
    if (ok) {
        SetMem(image + d, size - d, 0xFF);
        return EFI_SUCCESS;
    }
    // The current area stays current and the image mirrors it again.
    if (swapped) SwapAreas(f, image);
    Read(f, f.MainArea, size, image);
    return EFI_DEVICE_ERROR;
}

EFI_STATUS FlashFinishRewrite(NVRAM_STORE_OPS* This, BOOLEAN failed, UINT8* image) {
    NVRAM_FLASH_STORE_OPS& f = Form(This);
    if (f.BackupArea == 0) return EFI_SUCCESS;
    // Only the roles of the areas go back; the image contents are not reread here.
    if (failed) {
        SwapAreas(f, image);
        return EFI_SUCCESS;
    }
    // The size is not passed in, so a bound large enough for the longest accepted header is used.
    UINTN h = HeaderAreaLength(image, FV_HEADER_LENGTH + 400);
    if (h == 0) return EFI_DEVICE_ERROR;
    UINT8* state = image + h + FFS_OFFSET_STATE;
    // The old store is superseded before the new one is finished. From 0xFC this gives 0xE0, state
    // 0x1F, which is still valid while the new area is not, so a cut here keeps the old store. In
    // the reverse order both could read 0x0F, and SelectArea would pick the main area even if it
    // were the older.
    UINT8 superseded = static_cast<UINT8>(*state & ~0x1C);
    bool ok = Enable(f);
    ok = ok && Program(f, f.BackupArea + h + FFS_OFFSET_STATE, 1, &superseded);
    Disable(f);
    if (!ok) return EFI_DEVICE_ERROR;
    // 0xFC becomes 0xF0, state 0x0F. Going through Write updates the image along with the flash.
    UINT8 finished = static_cast<UINT8>(*state & ~0x0C);
    ok = This->BeginWrite(This, state, 1);
    ok = ok && This->Write(This, state, 1, &finished);
    This->EndWrite(This, state, 1);
    return ok ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS FlashConvert(NVRAM_STORE_OPS*) { return EFI_SUCCESS; }

// State of a flash area read directly: signature and State byte at the image's offsets.
UINT8 AreaState(NVRAM_FLASH_STORE_OPS& f, UINT64 area, UINTN h) {
    if (area == 0) return STATE_HEADER_INVALID;
    UINT8 signature[4];
    UINT8 stored = 0xFF;
    if (!Read(f, area + FV_OFFSET_SIGNATURE, 4, signature) || Read32(signature) != FV_SIGNATURE ||
        !Read(f, area + h + FFS_OFFSET_STATE, 1, &stored) || stored == 0xFF) {
        return STATE_HEADER_INVALID;
    }
    return static_cast<UINT8>(~stored);
}

// Compares the image with what flash holds now, without changing either. A fresh store, state
// 0x07, that displaces the expected one is reported as EFI_MEDIA_CHANGED, and other mismatches as
// EFI_VOLUME_CORRUPTED.
EFI_STATUS FlashCheck(NVRAM_STORE_OPS* This, UINT8* image) {
    NVRAM_FLASH_STORE_OPS& f = Form(This);
    UINT64 size = HeaderFvLength(image);
    UINTN h = HeaderAreaLength(image, FV_HEADER_LENGTH + 400);
    if (h == 0) return EFI_INVALID_PARAMETER;
    UINT8 image_state = StoreState(image, static_cast<UINTN>(size < h + 24 ? h + 24 : size));
    if ((image_state & EFI_FILE_DATA_VALID) == 0 || image_state >= STATE_HEADER_INVALID) {
        return EFI_INVALID_PARAMETER;
    }
    UINT8 main_state = AreaState(f, f.MainArea, h);
    UINT8 backup_state = AreaState(f, f.BackupArea, h);
    // A superseded store in the other area is normal: 0x0F against 0x1F selects the first and
    // succeeds. A 0x07 there would win over 0x0F and fails this test.
    if (main_state == image_state &&
        (backup_state == STATE_HEADER_INVALID || SelectArea(main_state, backup_state) == 0)) {
        return EFI_SUCCESS;
    }
    if (main_state == 0x07) return EFI_MEDIA_CHANGED;
    if (f.BackupArea == 0) return EFI_VOLUME_CORRUPTED;
    if (backup_state == 0x07) return EFI_MEDIA_CHANGED;
    return EFI_VOLUME_CORRUPTED;
}

// Before a fresh store (state 0x07) is marked for update, a valid store in the other area is
// marked superseded: once both were marked for update the rule would pick the main area again,
// older or not. A cut between the two steps leaves the fresh store current.
bool SupersedeOtherArea(NVRAM_FLASH_STORE_OPS& f, UINT8 other_state) {
    if (f.BackupArea == 0 || !StateValid(other_state) || (other_state & EFI_FILE_DELETED) != 0) {
        return true;
    }
    UINT8 header[FV_HEADER_LENGTH + 400];
    // The other area's header is read in full because its extension, and so its State offset, may
    // differ from the image's.
    if (!Read(f, f.BackupArea, sizeof header, header)) return false;
    UINTN h = HeaderAreaLength(header, sizeof header);
    if (h == 0) return false;
    // Masking only clears bits, which flash can do without an erase: 0xF0 and 0xF8 both become
    // 0xE0.
    UINT8 superseded = static_cast<UINT8>(header[h + FFS_OFFSET_STATE] & STORED_STATE_SUPERSEDED);
    bool ok = Enable(f);
    ok = ok && Program(f, f.BackupArea + h + FFS_OFFSET_STATE, 1, &superseded);
    Disable(f);
    return ok;
}

// Picks the current area, reads it into the image and repairs its state unless no_modify is set.
// Warning codes mean the store is usable but was recreated empty (EFI_WARN_WRITE_FAILURE) or was
// fresh and is now marked (EFI_WARN_STALE_DATA), so callers must test with EFI_ERROR rather than
// compare with EFI_SUCCESS.
EFI_STATUS FlashLoad(NVRAM_STORE_OPS* This, UINT8* image, UINTN size, BOOLEAN no_modify,
                     UINT32* data_offset) {
    NVRAM_FLASH_STORE_OPS& f = Form(This);
    if (size < 0x100) return EFI_OUT_OF_RESOURCES;
    if (f.BackupArea != 0 && size < 0x200) return EFI_OUT_OF_RESOURCES;
    // An extended volume header can put the State byte up to 400 bytes into the area, past the
    // first 0x100 bytes; each header is read in full (the image is read again below).
    UINTN probe = size < 400 ? size : 400;
    UINT8 a = Read(f, f.MainArea, probe, image) ? StoreState(image, probe) : STATE_HEADER_INVALID;
    UINT8 b = STATE_HEADER_INVALID;
    if (f.BackupArea != 0) {
        b = Read(f, f.BackupArea, probe, image) ? StoreState(image, probe) : STATE_HEADER_INVALID;
    }
    int current = SelectArea(a, b);
    if (current == 1) SwapAreas(f, image);
    // Needed without a swap too: Delta is still 0 after InitFlashStoreOps, and the writes below
    // depend on it.
    Recompute(f, image);
    EFI_STATUS status = EFI_SUCCESS;
    if (!Read(f, f.MainArea, size, image)) status = EFI_DEVICE_ERROR;
    if (current < 0 && status == EFI_SUCCESS) {
        if (no_modify) {
            status = EFI_VOLUME_CORRUPTED;
        } else {
            // With neither area valid, an empty store is built by a rewrite to which no records
            // are added.
            bool ok = !EFI_ERROR(This->StorePrepareRewrite(This, image, size)) &&
                      !EFI_ERROR(This->StoreFinishRewrite(This, 0, image));
            status = ok ? EFI_WARN_WRITE_FAILURE : EFI_DEVICE_ERROR;
        }
    }
    UINTN h = HeaderAreaLength(image, size);
    if (status != EFI_DEVICE_ERROR && (h == 0 || HeaderFvLength(image) != size)) {
        status = EFI_INVALID_PARAMETER;
    }
    if (!no_modify && !EFI_ERROR(status) && StoreState(image, size) == 0x07) {
        UINT8* state = image + h + FFS_OFFSET_STATE;
        UINT8 finished = STORED_STATE_FINISHED;
        // After a swap BackupArea is the original main area, whose state is a; without one it is
        // the backup, whose state is b.
        bool ok = SupersedeOtherArea(f, current == 1 ? a : b);
        ok = ok && This->BeginWrite(This, state, 1);
        ok = ok && This->Write(This, state, 1, &finished);
        This->EndWrite(This, state, 1);
        status = ok ? EFI_WARN_STALE_DATA : EFI_DEVICE_ERROR;
    }
    // Set on failure as well, with 0 standing for no valid header.
    if (data_offset != nullptr) *data_offset = h == 0 ? 0 : static_cast<UINT32>(h + 24);
    return status;
}

}  // namespace

// A backup_area of 0 means a single area, which is then rewritten in place. Delta gets its real
// value when StoreLoad runs, so that call has to precede Erase and Write on a separate image.
void InitFlashStoreOps(NVRAM_CONTEXT& ctx, UINT64 main_area, UINT64 backup_area) {
    NVRAM_FLASH_STORE_OPS& f = ctx.FlashOps;
    f.Ops.BeginWrite = FlashBeginWrite;
    f.Ops.EndWrite = FlashEndWrite;
    f.Ops.Erase = FlashEraseOp;
    f.Ops.Write = FlashWriteOp;
    f.Ops.StorePrepareRewrite = FlashPrepareRewrite;
    f.Ops.StoreFinishRewrite = FlashFinishRewrite;
    f.Ops.ConvertPointers = FlashConvert;
    f.Ops.StoreCheck = FlashCheck;
    f.Ops.StoreLoad = FlashLoad;
    f.MainArea = main_area;
    f.BackupArea = backup_area;
    f.Delta = 0;
    f.Flash = ctx.Env.Flash;
    f.Context = &ctx;
}

}  // namespace varsmm
