/*
 * Brings up the variable stores at driver start. The store geometry comes from the NVRAM HOB, or
 * from a memory-only fallback when there is none, and goes to SetupStores; defaults are then
 * applied if the mode asks for it or the store carries none. With a HOB, the flash range and the
 * flash interface are captured before SetupStores runs. The range stays in the driver, where
 * SwitchAreas later checks new areas against it.
 */
#include "varsmm/store/store_setup.h"

#include "uefi/hob.h"
#include "uefi/nvram_handoff.h"
#include "varsmm/startup/startup.h"
#include "varsmm/store/byte_io.h"
#include "varsmm/store/defaults.h"
#include "varsmm/store/guids.h"
#include "varsmm/store/name_cache.h"
#include "varsmm/store/scratch.h"
#include "varsmm/store/store_access.h"
#include "varsmm/store/store_list.h"
#include "varsmm/store/store_ops_flash.h"
#include "varsmm/store/store_ops_memory.h"
#include "varsmm/store/store_walk.h"

namespace varsmm {

namespace {

constexpr UINTN kMinimumStoreSize = 0x10000;
constexpr UINTN kMemoryOnlyStoreSize = 0x30000;

// Takes the HOB list address from the configuration table, the last match winning, then steps
// through the list by each entry's own length until the NVRAM entry or the end marker.
UINT8* FindNvramHob(const VARSMM_DRIVER& d) {
    if (d.SystemTable == nullptr) return nullptr;
    UINT8* hob = nullptr;
    for (UINTN i = 0; i < d.SystemTable->NumberOfTableEntries; ++i) {
        const EFI_CONFIGURATION_TABLE& t = d.SystemTable->ConfigurationTable[i];
        if (SameGuid(t.VendorGuid, HOB_LIST_GUID)) hob = static_cast<UINT8*>(t.VendorTable);
    }
    while (hob != nullptr) {
        UINT16 type = Read16(hob);
        UINT16 length = Read16(hob + 2);
        // A length below the header size ends the search, because a zero length would keep hob on
        // the same entry forever.
        if (type == EFI_HOB_TYPE_END_OF_HOB_LIST || length < HOB_HEADER_SIZE) return nullptr;
        if (type == EFI_HOB_TYPE_GUID_EXTENSION && length >= NVRAM_HOB_MINIMUM_LENGTH &&
            GuidMatchesBytes(NVRAM_HOB_GUID, hob + HOB_HEADER_SIZE)) {
            return hob;
        }
        hob += length;
    }
    return nullptr;
}

// Keeps the memory-space range holding the NVRAM flash when both areas fit inside it.
void CaptureFlashRange(VARSMM_DRIVER& d, UINT64 main, UINT64 backup, UINT64 size) {
    // Cleared before the early returns: a length of 0 means that no range is known, and
    // SwitchAreas then refuses to move.
    d.FlashRangeBase = 0;
    d.FlashRangeLength = 0;
    if (d.DxeServices == nullptr || d.DxeServices->GetMemorySpaceDescriptor == nullptr) return;
    EFI_GCD_MEMORY_SPACE_DESCRIPTOR desc{};
    if (d.DxeServices->GetMemorySpaceDescriptor(main, &desc) != EFI_SUCCESS) return;
    UINT64 end = desc.BaseAddress + desc.Length;
    if (end < desc.BaseAddress) return;
    auto fits = [&](UINT64 area) {
        // The middle test rejects a sum that wraps past 64 bits. With a range of 0x1000000 bytes
        // at 0xFF000000, an area of 0x40000 bytes at 0xFFFC0000 ends at 0x100000000, exactly the
        // range end, and fits.
        return area >= desc.BaseAddress && area + size >= area && area + size <= end;
    };
    if (fits(main) && (backup == 0 || fits(backup))) {
        d.FlashRangeBase = desc.BaseAddress;
        d.FlashRangeLength = desc.Length;
    }
}

EFI_STATUS LocateFlash(VARSMM_DRIVER& d) {
    FLASH_ACCESS_PROTOCOL* access = nullptr;
    if (d.Smst->SmmLocateProtocol == nullptr ||
        d.Smst->SmmLocateProtocol(&FLASH_ACCESS_GUID, nullptr, reinterpret_cast<VOID**>(&access)) !=
            EFI_SUCCESS ||
        access == nullptr || access->GetInterface == nullptr) {
        return EFI_NOT_FOUND;
    }
    FLASH_INTERFACE* flash = nullptr;
    if (access->GetInterface(&flash) != EFI_SUCCESS || flash == nullptr) return EFI_NOT_FOUND;
    d.Store.Env.Flash = flash;
    return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS SetUpStores(VARSMM_DRIVER& d) {
    NVRAM_CONTEXT& ctx = d.Store;
    d.NvramHob = FindNvramHob(d);
    NVRAM_STORE_CONFIG config{};
    config.Size = kMemoryOnlyStoreSize;
    config.ModeFlags = NVRAM_MODE_MEMORY_ONLY;
    config.VolatileSize = VOLATILE_STORE_SIZE;
    if (d.NvramHob != nullptr) {
        config.Size = Read32(d.NvramHob + NVRAM_HOB_STORE_SIZE);
        // A smaller size is raised, so 0x8000 becomes 0x10000, and the range check below already
        // uses the raised value.
        if (config.Size < kMinimumStoreSize) config.Size = kMinimumStoreSize;
        config.MainArea = Read64(d.NvramHob + NVRAM_HOB_MAIN_AREA);
        config.BackupArea = Read64(d.NvramHob + NVRAM_HOB_BACKUP_AREA);
        config.ModeFlags = Read32(d.NvramHob + NVRAM_HOB_MODE_FLAGS);
        CaptureFlashRange(d, config.MainArea, config.BackupArea, config.Size);
        EFI_STATUS s = LocateFlash(d);
        if (s != EFI_SUCCESS) return s;
    }
    EFI_STATUS s = SetupStores(ctx, config);
    if (EFI_ERROR(s)) return s;

    NVRAM_STORE& nv = *ctx.NvStore;
    bool use_file = FindInStore(nv, STD_DEFAULTS_NAME, DEFAULTS_GUID) == nullptr;
    // Without a StdDefaults container the store has no defaults of its own, so a reset from the
    // defaults file is forced.
    if (use_file) ctx.ModeFlags |= NVRAM_MODE_RESET;
    if (ctx.ModeFlags & NVRAM_MODE_RESET) {
        ResetToDefaults(ctx, nv, use_file, RESET_KEEP_UNDEFAULTED | RESET_KEEP_PRESERVED);
        ctx.ModeFlags &= ~NVRAM_MODE_RESET;
        // The request is cleared in the HOB as well, so that a later reader does not see it again;
        // the other mode bits stay.
        if (d.NvramHob != nullptr) {
            Write32(d.NvramHob + NVRAM_HOB_MODE_FLAGS,
                    Read32(d.NvramHob + NVRAM_HOB_MODE_FLAGS) & ~NVRAM_MODE_RESET);
        }
        // The containers may have appeared: the defaults stores follow them.
        BuildStoreList(ctx);
        // Cache nodes hold indexes into the store list, so the rebuild has to follow
        // BuildStoreList.
        NameCacheRebuild(ctx);
    }
    return EFI_SUCCESS;
}

}  // namespace varsmm
