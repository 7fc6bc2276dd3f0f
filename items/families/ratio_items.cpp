// "CPU Cache Ratio", "CPU Graphics Frequency" and "AVX Offset".
#include "items/families/ratio_items.h"

#include "items/families/cpu_tuning_state.h"
#include "items/framework/item_registration.h"
#include "items/platform/hardware_access.h"
#include "items/platform/msr.h"
#include "items/platform/oc_mailbox.h"

namespace hwitems {

using namespace cpu_tuning;

namespace {

constexpr uint32_t kRingMinimum = 8;
constexpr uint32_t kGraphicsRatioByte = 0xFEDC5994;  // programmed by the system, 0xFF = none
constexpr uint32_t kGraphicsMaxRatioByte = 0xFEDC5998;
constexpr uint8_t kNoGraphicsRatio = 0xFF;
constexpr uint32_t kAvxCommand = kOcCmdAvxRatioOffset;  // param1 0
constexpr uint32_t kAvxShift = 5;
constexpr uint32_t kAvxMask = 0x1F;

// Leaves the caller's word untouched on failure, so the constructor can keep its registered
// default and SetItem can stop before writing.
bool ReadAvxWord(uint32_t* word) {
    uint32_t data = 0, completion = 0;
    const uint32_t status = OcMailboxRead(kOcMailboxType, kAvxCommand, &data, &completion);
    if (!OcSucceeded(status, completion)) return false;
    *word = data;
    return true;
}

}  // namespace

// --- C_RING_RATIO_ITEM ----------------------------------------------------------------------

C_RING_RATIO_ITEM::C_RING_RATIO_ITEM(const ITEM_INFO& info) : C_ITEM(info) {
    Trace("C_RING_RATIO_ITEM::Constructor Start...\n");
    OcCapabilities capabilities = {};
    capabilities.Domain = kOcDomainRing;
    uint32_t completion = 0;
    const uint32_t status = GetOcCapabilities(&capabilities, &completion);
    if (!OcSucceeded(status, completion) || !capabilities.RatioOcAllowed) {
        info_.flags |= ITEM_FLAG_INTERNAL;
        return;
    }
    info_.minimum = kRingMinimum;
    const uint32_t top = OverclockingUnlimited() ? capabilities.RatioLimit
                                                 : msr::RingMaxRatio(ReadMsr(msr::kRingRatioLimit));
    info_.count = top >= kRingMinimum ? top - kRingMinimum + 1 : 0;
    Trace("C_RING_RATIO_ITEM::Constructor End...\n");
}

void C_RING_RATIO_ITEM::GetItem(ITEM_STATUS* itemStatus) {
    const int32_t ratio = static_cast<int32_t>(msr::RingMaxRatio(ReadMsr(msr::kRingRatioLimit)));
    const int32_t minimum = static_cast<int32_t>(info_.minimum & 0xFFFFFF);
    AnswerIndex(itemStatus, ratio > minimum ? ratio - minimum : 0);
}

void C_RING_RATIO_ITEM::SetItem(ITEM_STATUS* itemStatus) {
    const uint32_t ratio = itemStatus->value + (info_.minimum & 0xFFFFFF);
    // Both ratio fields of the register are seven bits wide.
    if (itemStatus->value >= info_.count || ratio > msr::kRingRatioMask) {
        itemStatus->status = ITEM_STATUS_OUT_OF_RANGE;
        return;
    }
    WriteMsr(msr::kRingRatioLimit, msr::WithRingRatios(ReadMsr(msr::kRingRatioLimit), ratio));
    VfItem vf;
    if (!ReadVfSettings(
            kOcDomainRing, &vf,
            "[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage "
            "error!!! error code:0x%x \n")) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    vf.VfSettings.MaxOcRatio = static_cast<uint8_t>(ratio);
    const bool written = WriteVfSettings(
        vf,
        "[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage "
        "error!!! error code:0x%x \n");
    itemStatus->status = written ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}

// --- GT_RATIO_ITEM --------------------------------------------------------------------------

GT_RATIO_ITEM::GT_RATIO_ITEM(const ITEM_INFO& info) : C_ITEM(info) {
    Trace("GT_RATIO_ITEM::Constructor Start...\n");
    if (!DetectIntegratedGraphics()) {
        info_.flags |= ITEM_FLAG_INTERNAL;
        return;
    }
    uint8_t maxRatio = 0;
    if (PhysReadByte(kGraphicsMaxRatioByte, &maxRatio) == kHwAccessOk) {
        info_.defaultValue = int32_t{maxRatio} - 1;
    }
    info_.flags |= 0x40000000;
    State().turboProfileGate = 1;
    Trace("GT_RATIO_ITEM::Constructor End...\n");
}

void GT_RATIO_ITEM::GetItem(ITEM_STATUS* itemStatus) {
    VfItem vf;
    if (!ReadVfSettings(kOcDomainGraphics, &vf,
                        "[GT_RATIO_ITEM::GetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage "
                        "error!!! error code:0x%x \n")) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    uint8_t ratio = vf.VfSettings.MaxOcRatio;
    if (ratio == 0) {
        // No overclocking ratio: the system's programmed ratio, else the maximum.
        if (PhysReadByte(kGraphicsRatioByte, &ratio) != kHwAccessOk ||
            (ratio == kNoGraphicsRatio &&
             PhysReadByte(kGraphicsMaxRatioByte, &ratio) != kHwAccessOk)) {
            itemStatus->status = ITEM_STATUS_FAILED;
            return;
        }
    }
    Trace("[GT_RATIO_ITEM::GetItem]pStatus->value = %d \n", uint32_t{ratio});
    AnswerIndex(itemStatus, int32_t{ratio} - 1);  // ratio 0 is no value
}

void GT_RATIO_ITEM::SetItem(ITEM_STATUS* itemStatus) {
    if (itemStatus->value >= info_.count) {
        itemStatus->status = ITEM_STATUS_OUT_OF_RANGE;
        return;
    }
    const uint32_t ratio = itemStatus->value + 1;
    VfItem vf;
    if (!ReadVfSettings(kOcDomainGraphics, &vf,
                        "[GT_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage "
                        "error!!! error code:0x%x \n")) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    vf.VfSettings.MaxOcRatio = static_cast<uint8_t>(ratio);
    if (!WriteVfSettings(
            vf,
            "[GT_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage "
            "error!!! error code:0x%x \n")) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    PhysWriteByte(kGraphicsRatioByte, static_cast<uint8_t>(ratio));
    // The saved ratio item keeps the ratio when the host asked to store it.
    itemStatus->operation |= ITEM_OP_APPLY;
    itemStatus->value = ratio;
    C_ITEM* saved = ItemSlot<kSavedGraphicsRatioItem>::object;
    itemStatus->status = ITEM_STATUS_FAILED;
    if (saved != nullptr) saved->SetItem(itemStatus);
    const bool savedOk = itemStatus->status == ITEM_STATUS_OK;
    itemStatus->value = ratio - 1;
    Trace("[GT_RATIO_ITEM::SetItem]pStatus->value = %X \n", itemStatus->value);
    // The processor has the ratio either way; a lost save is still reported.
    itemStatus->status = savedOk ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}

// --- C_AVX_OFFSET_ITEM ----------------------------------------------------------------------

C_AVX_OFFSET_ITEM::C_AVX_OFFSET_ITEM(const ITEM_INFO& info) : C_ITEM(info) {
    uint32_t word = 0;
    // The shift binds before the mask, so a word of 0x60 gives an offset of 3. A failed read keeps
    // the registered default.
    if (ReadAvxWord(&word)) info_.defaultValue = static_cast<int32_t>(word >> kAvxShift & kAvxMask);
}

void C_AVX_OFFSET_ITEM::GetItem(ITEM_STATUS* itemStatus) {
    Trace("C_AVX_OFFSET_ITEM::GetItem\n");
    uint32_t word = 0;
    if (!ReadAvxWord(&word)) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    AnswerIndex(itemStatus, static_cast<int32_t>(word >> kAvxShift & kAvxMask));
}

void C_AVX_OFFSET_ITEM::SetItem(ITEM_STATUS* itemStatus) {
    Trace("C_AVX_OFFSET_ITEM::SetItem\n");
    // The field is five bits, but the item offers only 0 ... count - 1 of them.
    if (itemStatus->value >= info_.count || itemStatus->value > kAvxMask) {
        itemStatus->status = ITEM_STATUS_OUT_OF_RANGE;
        return;
    }
    uint32_t word = 0, completion = 0;
    if (!ReadAvxWord(&word)) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    word = (word & ~(kAvxMask << kAvxShift)) | itemStatus->value << kAvxShift;
    const uint32_t status = OcMailboxWrite(kOcMailboxType, kAvxCommand, word, &completion);
    itemStatus->status = OcSucceeded(status, completion) ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}

}  // namespace hwitems
