// Opens arbitrary bytes as a store image (headerless, or behind a volume header when one is
// found) and walks, looks up, enumerates, reads and compacts it. The image is an allocation of
// exactly the input's size, so any access outside it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "varsmm/store/enumerate.h"
#include "varsmm/store/name_cache.h"
#include "varsmm/store/scratch.h"
#include "varsmm/store/store_access.h"
#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_header.h"
#include "varsmm/store/store_list.h"
#include "varsmm/store/store_ops_memory.h"
#include "varsmm/store/store_walk.h"

namespace {

EFI_STATUS EFIAPI Allocate(EFI_MEMORY_TYPE, UINTN size, VOID** out) {
    *out = std::malloc(size == 0 ? 1 : size);
    return *out != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}
EFI_STATUS EFIAPI Free(VOID* p) {
    std::free(p);
    return EFI_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varsmm;
    if (size == 0 || size > 0x40000) return 0;
    uint8_t* image = static_cast<uint8_t*>(std::malloc(size));
    std::memcpy(image, data, size);

    VARSMM_ENV env{};
    env.SmmAllocatePool = Allocate;
    env.SmmFreePool = Free;
    static NVRAM_CONTEXT ctx;
    NvramContextInit(ctx, env);
    ScratchInit(ctx, size < 0x1000 ? 0x1000 : size);
    NVRAM_STORE& nv = ctx.NvDescriptor;
    nv.Image = image;
    nv.Size = size;
    nv.DataOffset = static_cast<UINT32>(HeaderDataOffset(image, size));
    nv.Flags = STORE_NONVOLATILE;
    nv.Ops = MemoryStoreOps(ctx);
    OpenStore(nv);
    uint8_t volatileImage[0x100];
    std::memset(volatileImage, 0xFF, sizeof volatileImage);
    ctx.VolatileDescriptor.Image = volatileImage;
    ctx.VolatileDescriptor.Size = sizeof volatileImage;
    OpenStore(ctx.VolatileDescriptor);
    ctx.ModeFlags = data[0] & (NVRAM_MODE_MFG | NVRAM_MODE_STD_FIRST);
    BuildStoreList(ctx);
    NameCacheInit(ctx);
    NameCacheRebuild(ctx);

    // Physical walk and chains.
    for (UINT8* r = ValidRecordFrom(nv, FirstRecordAddress(nv)); r != nullptr;
         r = NextPhysicalRecord(nv, r)) {
        if (!IsDataOnly(r)) (void)ChainLength(nv, r);
    }
    (void)StoreTailClean(nv);

    // Enumerate everything; look each name up with and without the cache and read it.
    std::vector<CHAR16> name(0x8000, 0);
    EFI_GUID guid{};
    for (int n = 0; n < 4096; ++n) {
        UINTN bytes = name.size() * sizeof(CHAR16);
        if (NextVariable(ctx, &bytes, name.data(), &guid, (data[0] & 0x80) != 0) != EFI_SUCCESS)
            break;
        VARIABLE_REF first{}, active{};
        if (FindVariable(ctx, name.data(), guid, &first, &active) == EFI_SUCCESS) {
            UINTN length = 0;
            UINT32 attributes = 0;
            ReadVariable(first, nullptr, &length, &attributes);
            std::vector<uint8_t> value(length + 1);
            ReadVariable(first, value.data(), &length, &attributes);
        }
        FindVariableByScan(ctx, name.data(), guid, &first, nullptr);
    }
    UINT64 freeSpace = 0;
    StoreFreeSpace(ctx, nv, &freeSpace);

    PoolFree(ctx.Env, ctx.Cache.Pool);
    ScratchRelease(ctx);
    std::free(image);
    return 0;
}
