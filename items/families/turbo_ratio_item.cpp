#include "items/families/cpu_tuning_state.h"
#include "items/families/ratio_items.h"
#include "items/framework/item_registration.h"
#include "items/platform/hardware_access.h"
#include "items/platform/msr.h"
#include "items/platform/oc_mailbox.h"

namespace hwitems {

using namespace cpu_tuning;

namespace {

constexpr uint32_t kNotAdjustable = 0x40000000;
constexpr uint32_t kSelectCommit = 0xFF;

// Holds the addresses of the slots, not the item pointers in them, so the tables can be constant
// while the items are looked up at the time of use.
template <uint32_t... Ids>
constexpr C_ITEM** const kSlotsOf[] = {&ItemSlot<Ids>::object...};

constexpr auto& kDefaultRatioSlots =
    kSlotsOf<kDefaultRatioItems[0], kDefaultRatioItems[1], kDefaultRatioItems[2],
             kDefaultRatioItems[3], kDefaultRatioItems[4], kDefaultRatioItems[5],
             kDefaultRatioItems[6], kDefaultRatioItems[7]>;
constexpr auto& kPerformanceSavedSlots = kSlotsOf<0x03FF0002, 0x03FF0003, 0x03FF0004, 0x03FF0005,
                                                  0x03FF0006, 0x03FF0007, 0x03FF0008, 0x03FF0009>;
constexpr auto& kEfficientSavedSlots = kSlotsOf<0x03FF0012, 0x03FF0013, 0x03FF0014, 0x03FF0015,
                                                0x03FF0016, 0x03FF0017, 0x03FF0018, 0x03FF0019>;
// The saved item ids above are written out as literals; these checks stop the build if the first
// id of either run moves.
static_assert(kFirstPerformanceSavedRatioItem == 0x03FF0002);
static_assert(kFirstEfficientSavedRatioItem == 0x03FF0012);

bool TurboDisabled() { return msr::TurboDisabled(ReadMsr(msr::kMiscEnable)); }

}  // namespace

// --- C_CORE_SELECT_ITEM ---------------------------------------------------------------------

C_CORE_SELECT_ITEM::C_CORE_SELECT_ITEM(const ITEM_INFO& info) : C_ITEM(info) {
    const bool performance = info_.id == kPerformanceCoreSelectItem;
    C_ITEM* countItem = performance ? ItemSlot<kPerformanceCoreCountItem>::object
                                    : ItemSlot<kEfficientCoreCountItem>::object;
    // A count that cannot be read leaves no core to select.
    uint32_t count = 0;
    if (!ReadItemValue(countItem, &count)) count = 0;
    info_.count = count;
    // ApplyPending later uses this count to bound its search for the highest ratio.
    if (performance) State().performanceCoreCount = static_cast<uint8_t>(count);
}

void C_CORE_SELECT_ITEM::GetItem(ITEM_STATUS* itemStatus) {
    itemStatus->value = selection_;
    itemStatus->status = ITEM_STATUS_OK;
}

// Takes any value and keeps its low byte. The ratio item judges it on use: 0 to 7 is a core, 0xFF
// a commit, and anything else fails a write.
void C_CORE_SELECT_ITEM::SetItem(ITEM_STATUS* itemStatus) {
    selection_ = static_cast<uint8_t>(itemStatus->value);
    itemStatus->status = ITEM_STATUS_OK;
}

// --- C_TURBO_RATIO_ITEM: probing ------------------------------------------------------------

C_TURBO_RATIO_ITEM::C_TURBO_RATIO_ITEM(const ITEM_INFO& info) : C_ITEM(info) {
    if (info_.id == kDefaultPerformanceRatioItem) return;
    const uint64_t platformInfo = ReadMsr(msr::kPlatformInfo);
    const uint64_t flexRatioMsr = ReadMsr(msr::kFlexRatio);
    uint32_t base = 0;
    if (!Efficient()) {
        base = msr::MaxNonTurboRatio(platformInfo);
    } else if (!ReadItemValue(ItemSlot<kLowestEfficientRatioItem>::object, &base)) {
        info_.flags |= kNotAdjustable;  // no base ratio to count from
        base = 0;
    }
    const uint32_t flexRatio = msr::FlexRatio(flexRatioMsr);
    if (!msr::RatioLimitsProgrammable(platformInfo)) {
        info_.flags |= kNotAdjustable;
        info_.minimum = base;
    } else {
        info_.minimum = TurboDisabled() || flexRatio == 0 ? base : flexRatio;
    }
    uint32_t leaf6 = 0;
    CpuidQuery(6, &leaf6, nullptr, nullptr, nullptr);
    if (!(leaf6 & 0x2)) info_.flags |= kNotAdjustable;

    OcCapabilities capabilities = {};
    capabilities.Domain = kOcDomainCore;
    uint32_t completion = 0;
    const uint32_t status = GetOcCapabilities(&capabilities, &completion);
    if (!OcSucceeded(status, completion)) return;  // count keeps its registered value
    if (!capabilities.RatioOcAllowed) info_.flags |= kNotAdjustable;
    const uint32_t top = msr::OverclockingUnlimited(flexRatioMsr)
                             ? capabilities.RatioLimit
                             : msr::ByteOf(ReadMsr(LimitsMsr()), 0);
    // A top below the minimum leaves nothing to choose from.
    info_.count = top >= Minimum() ? top - Minimum() + 1 : 0;
}

bool C_TURBO_RATIO_ITEM::Efficient() const { return info_.id == kEfficientRatioItem; }

uint32_t C_TURBO_RATIO_ITEM::LimitsMsr() const {
    return Efficient() ? msr::kEfficientTurboRatioLimit : msr::kTurboRatioLimit;
}

// The default ratio item is not efficient, so it follows the performance selector.
bool C_TURBO_RATIO_ITEM::ReadSelection(uint32_t* selection) const {
    C_ITEM* selector = Efficient() ? ItemSlot<kEfficientCoreSelectItem>::object
                                   : ItemSlot<kPerformanceCoreSelectItem>::object;
    return ReadItemValue(selector, selection);
}

// The ratio of core k (k < 8) as the processor or the firmware holds it.
bool C_TURBO_RATIO_ITEM::ReadRatio(uint32_t core, uint32_t* ratio) const {
    if (info_.id == kDefaultPerformanceRatioItem) {
        return ReadItemValue(*kDefaultRatioSlots[core], ratio);
    }
    *ratio = msr::ByteOf(ReadMsr(LimitsMsr()), core);
    return true;
}

void C_TURBO_RATIO_ITEM::GetItem(ITEM_STATUS* itemStatus) {
    uint32_t selection = 0;
    if (!ReadSelection(&selection)) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    Trace("C_TURBO_RATIO_ITEM::GetItem  = 0x%X, ItemStatus.value = 0x%X\n", info_.id, selection);
    if (selection >= kCoreListSize) {
        // No core selected: the value is left as it was.
        Trace("C_TURBO_RATIO_ITEM::GetItem  = 0x%X\n", itemStatus->value);
        itemStatus->status = ITEM_STATUS_OK;
        return;
    }
    uint32_t ratio = 0;
    if (!TurboDisabled() && !ReadRatio(selection, &ratio)) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    const int32_t index = ratio > Minimum() ? static_cast<int32_t>(ratio - Minimum()) : 0;
    Trace("C_TURBO_RATIO_ITEM::GetItem  = 0x%X\n", index);
    AnswerIndex(itemStatus, index);
}

// --- C_TURBO_RATIO_ITEM: recording and committing -------------------------------------------

void C_TURBO_RATIO_ITEM::SetItem(ITEM_STATUS* itemStatus) {
    if (info_.id == kDefaultPerformanceRatioItem) {
        itemStatus->status = ITEM_STATUS_OK;
        return;
    }
    Trace("C_TURBO_RATIO_ITEM::SetItem 0x%X, pStatus->value = 0x%X, pStatus->operation = 0x%X\n",
          info_.id, itemStatus->value, itemStatus->operation);
    uint32_t selection = 0;
    if (!ReadSelection(&selection)) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    Trace("C_TURBO_RATIO_ITEM::SetItem ItemStatus.value = 0x%X, SwPatchFlag = 0x%X\n", selection,
          uint32_t{swPatchFlag_});
    // Apply is tested first, so a request carrying both bits goes to the processor side.
    if (itemStatus->operation & ITEM_OP_APPLY) {
        itemStatus->status = SetForProcessor(selection, itemStatus->value);
    } else if (itemStatus->operation & ITEM_OP_STORE) {
        itemStatus->status = SetForFirmware(selection, itemStatus->value, itemStatus->operation);
    } else {
        itemStatus->status = ITEM_STATUS_OK;
    }
}

int32_t C_TURBO_RATIO_ITEM::SetForProcessor(uint32_t selection, uint32_t value) {
    RatioLists& lists = Efficient() ? State().efficient : State().performance;
    int32_t status = ITEM_STATUS_OK;
    if (selection == kSelectCommit) {
        // After a firmware-side write the commit re-saves that list instead of applying.
        status = swPatchFlag_ ? (SaveList(ITEM_OP_STORE) ? ITEM_STATUS_OK : ITEM_STATUS_FAILED)
                             : ApplyPending();
    } else if (selection >= kCoreListSize) {
        status = ITEM_STATUS_FAILED;
    } else if (value >= info_.count) {
        status = ITEM_STATUS_OUT_OF_RANGE;
    } else {
        lists.pending[selection] = static_cast<uint8_t>(value + Minimum());
    }
    // Any processor-side call, a refused one too, makes the next commit apply; only a failed
    // commit keeps the flag, so that the same commit is tried again.
    if (selection != kSelectCommit || status == ITEM_STATUS_OK) swPatchFlag_ = 0;
    return status;
}

int32_t C_TURBO_RATIO_ITEM::SetForFirmware(uint32_t selection, uint32_t value, uint32_t operation) {
    RatioLists& lists = Efficient() ? State().efficient : State().performance;
    int32_t status = ITEM_STATUS_OK;
    if (selection == kSelectCommit) {
        C_ITEM* mode = Efficient() ? ItemSlot<kEfficientRatioModeItem>::object
                                   : ItemSlot<kPerformanceRatioModeItem>::object;
        uint32_t previousMode = 0;
        ReadItemValue(mode, &previousMode);  // read first, as the firmware settings expect
        const bool saved = SaveList(operation) && WriteItemValue(mode, 2, ITEM_OP_STORE);
        status = saved ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
    } else if (selection >= kCoreListSize) {
        status = ITEM_STATUS_FAILED;
    } else if (value >= info_.count) {
        status = ITEM_STATUS_OUT_OF_RANGE;
    } else {
        lists.saved[selection] = static_cast<uint8_t>(value + Minimum());
    }
    swPatchFlag_ = 1;  // any firmware-side call: the next processor-side commit saves again
    return status;
}

// Writes every recorded saved ratio to its firmware setting; stops at the first that fails.
bool C_TURBO_RATIO_ITEM::SaveList(uint32_t operation) {
    const RatioLists& lists = Efficient() ? State().efficient : State().performance;
    const auto& slots = Efficient() ? kEfficientSavedSlots : kPerformanceSavedSlots;
    for (uint32_t k = 0; k < kCoreListSize; ++k) {
        if (lists.saved[k] == 0) continue;
        // Settings written before a failure stay written; there is no rollback.
        if (!WriteItemValue(*slots[k], lists.saved[k], operation)) return false;
    }
    return true;
}

int32_t C_TURBO_RATIO_ITEM::ApplyPending() {
    const RatioLists& lists = Efficient() ? State().efficient : State().performance;
    uint64_t limits = ReadMsr(LimitsMsr());
    for (uint32_t k = 0; k < kCoreListSize; ++k) {
        if (lists.pending[k] != 0) limits = msr::WithRatioLimit(limits, k, lists.pending[k]);
    }
    WriteMsr(LimitsMsr(), limits);
    if (Efficient()) return ITEM_STATUS_OK;
    // The list holds eight cores; a larger count is bounded by it.
    const uint32_t cores =
        State().performanceCoreCount < kCoreListSize ? State().performanceCoreCount : kCoreListSize;
    uint8_t highest = 0;
    for (uint32_t k = 0; k < cores; ++k) {
        if (lists.pending[k] > highest) highest = lists.pending[k];
    }
    // Without a recorded ratio there is no maximum to raise; 0 would lock the cores' ratio.
    if (!OverclockingUnlimited() || highest == 0) return ITEM_STATUS_OK;
    return UpdateMaximumOcRatio(highest);
}

int32_t C_TURBO_RATIO_ITEM::UpdateMaximumOcRatio(uint8_t ratio) {
    VfItem vf;
    if (!ReadVfSettings(kOcDomainCore, &vf,
                        "[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::"
                        "GetInternalVoltage error!!! error code:0x%x \n")) {
        return ITEM_STATUS_FAILED;
    }
    vf.VfSettings.MaxOcRatio = ratio;
    vf.Param2 = 0;
    TraceVfSettings(vf);
    const bool written =
        WriteVfSettings(vf,
                        "[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::"
                        "SetInternalVoltage error!!! error code:0x%x \n");
    return written ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}

}  // namespace hwitems
