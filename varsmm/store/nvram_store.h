#pragma once
// The descriptor of one store image, its access interface, and the driver context that holds
// the store list, the scratch slots and the name cache.
#include <stddef.h>

#include "uefi/efi_types.h"
#include "varsmm/env/smm_env.h"

namespace varsmm {

inline constexpr UINT8 STORE_NONVOLATILE = 0x01;
inline constexpr UINT8 STORE_DEFAULTS = 0x02;
inline constexpr UINT8 STORE_HIDE_SHADOWED = 0x04;

inline constexpr UINT32 NVRAM_MODE_MFG = 0x01;
inline constexpr UINT32 NVRAM_MODE_RESET = 0x02;
inline constexpr UINT32 NVRAM_MODE_STD_FIRST = 0x04;
inline constexpr UINT32 NVRAM_MODE_MEMORY_ONLY = 0x08;

inline constexpr UINT32 NVRAM_MAX_STORES = 4;

struct NVRAM_STORE_OPS;

struct NVRAM_STORE {
    UINT8* Image;
    UINT64 Size;
    UINT8* GuidSlot0;
    UINT8* WritePosition;
    UINT8* FirstRecord;
    INT16 GuidCount;
    UINT16 LastRecordSize;
    UINT8* Cursor;
    UINT8 Flags;
    UINT32 DataOffset;
    NVRAM_STORE_OPS* Ops;
    // Defaults stores only: the container variable the image was taken from.
    const CHAR16* ContainerName;
    // Set by OpenStore when the free space (write position up to the next GUID slot) holds
    // programmed bytes: the tail is then dirty until the store is rewritten.
    BOOLEAN FreeSpaceDirty;
    // Set at open when a record's Next is programmed but leads to no valid record (a link cut
    // short, or damage): the tail is then dirty until the store is rewritten.
    BOOLEAN TornLink;
    // The last record of the store at open (or the one a failed link left unlinked): the only
    // record a link cut short by a power loss can have been leading to (NextIsTornLink).
    UINT8* LinkTarget;
};
#if defined(__x86_64__)
// The boot-time half shares this layout (data offset at 0x3C).
static_assert(offsetof(NVRAM_STORE, DataOffset) == 0x3C, "NVRAM_STORE layout");
#endif

struct NVRAM_CONTEXT;

// Nine slots; every store that can be written has one. The forms below extend it.
struct NVRAM_STORE_OPS {
    BOOLEAN (*BeginWrite)(NVRAM_STORE_OPS* This, UINT8* Address, UINTN Length);
    BOOLEAN (*EndWrite)(NVRAM_STORE_OPS* This, UINT8* Address, UINTN Length);
    BOOLEAN (*Erase)(NVRAM_STORE_OPS* This, UINT8* Address, UINTN Length);
    BOOLEAN (*Write)(NVRAM_STORE_OPS* This, UINT8* Address, UINTN Length, const VOID* Source);
    EFI_STATUS (*StorePrepareRewrite)(NVRAM_STORE_OPS* This, UINT8* Image, UINTN Size);
    EFI_STATUS (*StoreFinishRewrite)(NVRAM_STORE_OPS* This, BOOLEAN Failed, UINT8* Image);
    EFI_STATUS (*ConvertPointers)(NVRAM_STORE_OPS* This);
    EFI_STATUS (*StoreCheck)(NVRAM_STORE_OPS* This, UINT8* Image);
    EFI_STATUS(*StoreLoad)
    (NVRAM_STORE_OPS* This, UINT8* Image, UINTN Size, BOOLEAN NoModify, UINT32* DataOffset);
};

struct NVRAM_MEMORY_STORE_OPS {
    NVRAM_STORE_OPS Ops;
    NVRAM_CONTEXT* Context;
};

struct NVRAM_FLASH_STORE_OPS {
    NVRAM_STORE_OPS Ops;
    UINT64 BackupArea;  // 0 when there is none
    INT64 Delta;        // flash address of the current area minus the image address
    UINT64 MainArea;
    FLASH_INTERFACE* Flash;
    NVRAM_CONTEXT* Context;
};

// One node per this many bytes of the writable stores: a store full of variables of that size
// or larger keeps every name in the cache.
inline constexpr UINTN NAME_CACHE_BYTES_PER_NODE = 32;
inline constexpr UINTN NAME_CACHE_MIN_NODES = 64;

struct NAME_CACHE_NODE {
    NAME_CACHE_NODE* Next;
    UINT8* Head;
    UINT8* Last;  // cached last record of the chain, or null
    UINT32 StoreIndex;
    UINT32 Hash;  // of the name; most mismatches are decided without reading the record
};

struct NAME_CACHE_BUCKET {
    UINT32 Count;  // nodes the bucket should hold; more than its list after the pool ran out
    NAME_CACHE_NODE* First;
};

struct NAME_CACHE {
    NAME_CACHE_BUCKET* Buckets;  // BucketCount entries, a power of two
    UINTN BucketCount;
    UINT8* Pool;  // one allocation: the buckets, then the nodes
    NAME_CACHE_NODE* Nodes;
    UINTN PoolSize;  // bytes of nodes
    UINTN PoolUsed;
    NAME_CACHE_NODE* FreeList;
    BOOLEAN Active;
};

inline constexpr UINTN SCRATCH_SLOTS = 3;

struct SCRATCH_AREA {
    UINT8* Base;
    UINTN SlotSize;
    UINT8 InUse;  // one bit per slot
};

struct NVRAM_CONTEXT {
    VARSMM_ENV Env;
    NVRAM_STORE* List[NVRAM_MAX_STORES];
    UINT32 StoreCount;
    NVRAM_STORE* NvStore;
    NVRAM_STORE* VolatileStore;
    NVRAM_STORE NvDescriptor;
    NVRAM_STORE VolatileDescriptor;
    NVRAM_STORE DefaultsDescriptor[2];  // built from MfgDefaults, StdDefaults
    UINT32 ModeFlags;
    UINT32 EnumIndex;
    BOOLEAN ExitBootServicesSeen;
    SCRATCH_AREA Scratch;
    NAME_CACHE Cache;
    NVRAM_MEMORY_STORE_OPS MemoryOps;
    NVRAM_FLASH_STORE_OPS FlashOps;
};

}  // namespace varsmm
