/*
 * Implements the store access interface for images that exist only in memory, where a write takes
 * effect at once. The brackets, finish, check and load steps have nothing to do and report
 * success, so callers can run the same sequence as for flash. The real work is in
 * MemoryPrepareRewrite, which erases the records and relies on KeptBytes to spare what lies in
 * front of them.
 */
#include "varsmm/store/store_ops_memory.h"

#include "varsmm/store/byte_io.h"
#include "varsmm/store/store_header.h"

namespace varsmm {

static NVRAM_CONTEXT& ContextOf(NVRAM_STORE_OPS* This) {
    return *reinterpret_cast<NVRAM_MEMORY_STORE_OPS*>(This)->Context;
}

void ReportRewriteProgress(NVRAM_CONTEXT& ctx) {
    if (!ctx.ExitBootServicesSeen)
        ReportStatus(ctx.Env, EFI_PROGRESS_CODE, STATUS_PROGRESS_REWRITE);
}

static BOOLEAN MemoryBracket(NVRAM_STORE_OPS*, UINT8*, UINTN) { return 1; }

static BOOLEAN MemoryErase(NVRAM_STORE_OPS*, UINT8* address, UINTN length) {
    SetMem(address, length, 0xFF);
    return 1;
}

static BOOLEAN MemoryWrite(NVRAM_STORE_OPS*, UINT8* address, UINTN length, const VOID* source) {
    CopyMem(address, source, length);
    return 1;
}

// Bytes in front of the first record. A store of the context knows them; only an image of
// unknown origin is judged by its header, since the records of a headerless store may hold
// anything at the header's offsets.
static UINTN KeptBytes(NVRAM_CONTEXT& ctx, const UINT8* image, UINTN size) {
    const NVRAM_STORE* stores[] = {&ctx.NvDescriptor, &ctx.VolatileDescriptor};
    for (const NVRAM_STORE* s : stores) {
        // Clamped to size so that the subtraction in MemoryPrepareRewrite cannot wrap around.
        if (s->Image == image) return s->DataOffset < size ? s->DataOffset : size;
    }
    // Without a valid header this is 0, and the whole image gets erased.
    return HeaderDataOffset(image, size);
}

// The records are gone afterwards, so the caller must hold copies of those it will write back.
// There is no second area to fall back on.
static EFI_STATUS MemoryPrepareRewrite(NVRAM_STORE_OPS* This, UINT8* image, UINTN size) {
    ReportRewriteProgress(ContextOf(This));
    UINTN keep = KeptBytes(ContextOf(This), image, size);
    This->BeginWrite(This, image, size);
    SetMem(image + keep, size - keep, 0xFF);
    This->EndWrite(This, image, size);
    return EFI_SUCCESS;
}

static EFI_STATUS MemoryFinishRewrite(NVRAM_STORE_OPS*, BOOLEAN, UINT8*) { return EFI_SUCCESS; }
static EFI_STATUS MemoryConvert(NVRAM_STORE_OPS*) { return EFI_SUCCESS; }
static EFI_STATUS MemoryCheck(NVRAM_STORE_OPS*, UINT8*) { return EFI_SUCCESS; }
// Leaves image and data_offset untouched, so a caller cannot learn the record offset from this
// form.
static EFI_STATUS MemoryLoad(NVRAM_STORE_OPS*, UINT8*, UINTN, BOOLEAN, UINT32*) {
    return EFI_SUCCESS;
}

void InitMemoryStoreOps(NVRAM_CONTEXT& ctx) {
    NVRAM_STORE_OPS& o = ctx.MemoryOps.Ops;
    o.BeginWrite = MemoryBracket;
    o.EndWrite = MemoryBracket;
    o.Erase = MemoryErase;
    o.Write = MemoryWrite;
    o.StorePrepareRewrite = MemoryPrepareRewrite;
    o.StoreFinishRewrite = MemoryFinishRewrite;
    o.ConvertPointers = MemoryConvert;
    o.StoreCheck = MemoryCheck;
    o.StoreLoad = MemoryLoad;
    ctx.MemoryOps.Context = &ctx;
}

}  // namespace varsmm
