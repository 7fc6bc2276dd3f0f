/*
 * Keeps the boot-time side's store images in step with the SMM ones by copying whole images after
 * successful writes. DriverEntry installs MirrorStores as the AfterWrite callback; it picks the
 * stores, and Mirror checks the shared memory anew on each call before copying. A failed check
 * sets MirroringStopped, after which later calls return at once.
 */
#include "varsmm/startup/startup.h"
#include "varsmm/store/byte_io.h"

namespace varsmm {

namespace {

constexpr UINT8 kChangedNonVolatile = 0x01;
constexpr UINT8 kChangedVolatile = 0x02;

struct BOOT_STORE {
    UINT8* Image;
    UINT64 Size;
    UINT32 DataOffset;
};

// The boot-time side's memory is outside SMRAM's protection: every pointer read from it is
// checked before the driver writes through it.
bool OutsideSmram(const VARSMM_DRIVER& d, const void* p, UINT64 size) {
    // The size is bounded before the cast, which with a 32-bit UINTN would cut 0x100000010 down to
    // 0x10. A missing validator counts as failure.
    return p != nullptr && d.BufferValidation != nullptr &&
           d.BufferValidation->ValidateBuffer != nullptr && size <= ~static_cast<UINTN>(0) &&
           d.BufferValidation->ValidateBuffer(p, static_cast<UINTN>(size)) == EFI_SUCCESS;
}

bool ReadBootStore(const VARSMM_DRIVER& d, UINTN field, BOOT_STORE* out) {
    UINT8* desc = reinterpret_cast<UINT8*>(static_cast<UINTN>(Read64(d.BootContext + field)));
    if (!OutsideSmram(d, desc, BOOT_STORE_DESCRIPTOR_SIZE)) return false;
    out->Image = reinterpret_cast<UINT8*>(static_cast<UINTN>(Read64(desc + BOOT_STORE_IMAGE)));
    out->Size = Read64(desc + BOOT_STORE_SIZE);
    out->DataOffset = Read32(desc + BOOT_STORE_DATA_OFFSET);
    return OutsideSmram(d, out->Image, out->Size);
}

void Mirror(VARSMM_DRIVER& d, bool nv, bool volatile_store) {
    if (d.MirroringStopped || d.MirrorStatus == nullptr || d.BootContext == nullptr) return;
    if (!OutsideSmram(d, d.MirrorStatus, 2) || !OutsideSmram(d, d.BootContext, BOOT_CONTEXT_SIZE)) {
        d.MirroringStopped = 1;
        return;
    }
    if (d.MirrorStatus[0] != 0) {
        d.MirroringStopped = 1;
        return;
    }
    BOOT_STORE bnv{}, bvol{};
    const NVRAM_STORE& snv = d.Store.NvDescriptor;
    const NVRAM_STORE& svol = d.Store.VolatileDescriptor;
    // Both stores are checked even when one is to be copied, so a mismatch in either stops
    // mirroring before a byte moves.
    if (!ReadBootStore(d, BOOT_CONTEXT_NV_STORE, &bnv) ||
        !ReadBootStore(d, BOOT_CONTEXT_VOLATILE_STORE, &bvol) || bnv.Size != snv.Size ||
        bvol.Size != svol.Size || bnv.DataOffset != snv.DataOffset) {
        // Also when a copy the boot-time side names is not outside SMRAM.
        d.MirrorStatus[0] = 1;
        d.MirroringStopped = 1;
        return;
    }
    if (nv) {
        // The OR keeps a bit that is still set from an earlier write.
        d.MirrorStatus[1] |= kChangedNonVolatile;
        CopyMem(bnv.Image, snv.Image, static_cast<UINTN>(snv.Size));
    }
    if (volatile_store) {
        d.MirrorStatus[1] |= kChangedVolatile;
        CopyMem(bvol.Image, svol.Image, static_cast<UINTN>(svol.Size));
    }
}

}  // namespace

void MirrorStores(VARSMM_DRIVER& d, UINT32 attributes, UINTN size) {
    // A delete need not say which store held the variable, so both are copied. Attributes 0x07
    // with size 4 copy only the non-volatile store, 0x07 with size 0 copies both, and an empty
    // append, 0x47, counts as a write.
    bool writes = (attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) != 0 &&
                  (size != 0 || (attributes & EFI_VARIABLE_APPEND_WRITE) != 0);
    if (!writes) {
        Mirror(d, true, true);
    } else if (attributes & EFI_VARIABLE_NON_VOLATILE) {
        Mirror(d, true, false);
    } else {
        Mirror(d, false, true);
    }
}

void MirrorAllStores(VARSMM_DRIVER& d) { Mirror(d, true, true); }

}  // namespace varsmm
