#include "items/families/internal_voltage_item.h"

#include "common/byte_order.h"
#include "items/families/cpu_tuning_state.h"
#include "items/framework/item_registration.h"
#include "items/framework/word_list.h"
#include "items/platform/msr.h"
#include "items/platform/oc_mailbox.h"

namespace hwitems {

using namespace cpu_tuning;

namespace {

constexpr int32_t kSubRecordFlags = 0x08000000;
// The key numbers double as sub-record positions: GetItem finds a current value at key * 7 + 1, so
// the constructor's records must stay in key order.
enum Key : int32_t { kOffsetKey = 0, kTargetKey = 1, kModeKey = 2 };
// Word positions inside a sub-record.
enum Field : uint32_t { kKey, kCurrent, kFlags, kDefault, kMinimum, kStep, kCount };

struct Rail {
    uint32_t id;
    uint8_t domain;
    int32_t targetBase;  // millivolts of target index 0 (index i > 0: base + i)
    bool signedOffset;   // offset index 0 ... 1998 = -999 ... +999 mV; else 0 ... 999 mV
    int32_t offsetCount;
    int32_t targetDefault;
    int32_t targetCount;
    const char* getCase;
    const char* setCase;
    const char* pairTrace;
};

constexpr Rail kRails[] = {
    {kGlobalCoreVoltageItem, kOcDomainCore, 250, true, 1999, 750, 1671,
     "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0012\n",
     "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x030D0012\n",
     "*ptr  : 0x%X, *(ptr + 1)  : 0x%X\n"},
    {kSystemAgentVoltageItem, kOcDomainSystemAgent, 700, false, 1000, 300, 701,
     "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0022\n",
     "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x030D0022\n",
     "*ptr  : 0x%X, *(ptr + 1) : 0x%X\n"},
    {kL2VoltageItem, kOcDomainL2, 700, true, 1999, 750, 1101,
     "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0026\n",
     "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x030D0026\n",
     "*ptr  : 0x%X, *(ptr + 1)  : 0x%X\n"},
    {kCacheVoltageItem, kOcDomainRing, 250, true, 1999, 750, 1671,
     "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0028\n",
     "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x030D0028\n",
     "*ptr  : 0x%X, *(ptr + 1)  : 0x%X\n"},
};

constexpr int32_t kOffsetBias = 999;                  // offset index of 0 mV on a signed rail
// 0x1000000 - 999 = 0xFFFC19. The top byte stays clear, so read as a plain 32-bit word this is
// 16776217 and not a negative number.
constexpr int32_t kSignedOffsetMinimum = 0x00FFFC19;  // -999 as a 24-bit number

const Rail* RailOf(uint32_t id) {
    for (const Rail& r : kRails) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

// The value a pair's key may take, or -1 for keys the item skips.
int32_t CountOf(const Rail& rail, int32_t key) {
    switch (key) {
        case kOffsetKey:
            return rail.offsetCount;
        case kTargetKey:
            return rail.targetCount;
        case kModeKey:
            return 2;
        default:
            return -1;
    }
}

// Checks the host's pair list before anything is sent: it must end with key -1 inside the
// buffer, and every value of a known key must lie inside its sub-record's count.
int32_t CheckPairs(const Rail& rail, const WordList& pairs) {
    if (!pairs.Terminated()) return ITEM_STATUS_FAILED;
    for (uint32_t i = 0; i < pairs.Length(); i += 2) {
        const int32_t count = CountOf(rail, pairs[i]);
        const uint32_t value = static_cast<uint32_t>(pairs[i + 1]);
        if (count >= 0 && value >= static_cast<uint32_t>(count)) return ITEM_STATUS_OUT_OF_RANGE;
    }
    return ITEM_STATUS_OK;
}

// Expects a value that CheckPairs has bounded. The narrowing casts then lose nothing: offsets stay
// within 999 either way, and the highest target is 1670 + 250 = 1920.
void ApplyPair(const Rail& rail, int32_t key, int32_t value, VfSettingsRecord* vf) {
    switch (key) {
        case kOffsetKey:
            // On a signed rail index 1000 becomes +1 mV and index 0 becomes -999 mV; on the system
            // agent rail the index is already the millivolts.
            vf->VoltageOffset =
                static_cast<int16_t>(rail.signedOffset ? value - kOffsetBias : value);
            break;
        case kTargetKey:
            // Index 0 is sent as 0, not as the base. With base 250, index 1 gives 251.
            vf->VoltageTarget = static_cast<uint16_t>(value == 0 ? 0 : value + rail.targetBase);
            break;
        case kModeKey:
            vf->VoltageTargetMode = static_cast<uint8_t>(value);
            break;
        default:
            break;
    }
}

bool ReadRail(const Rail& rail, VfItem* vf) {
    return ReadVfSettings(rail.domain, vf,
                          "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error "
                          "code:0x%x \n");
}

// Clears FIVR bit 3 before a voltage change; a failure is only traced. When the configuration
// cannot be read, nothing is written, so no bit is changed on a guess.
void ClearFivrBit3() {
    FivrConfig fivr = {};
    uint32_t completion = 0;
    uint32_t status = GetFivrConfig(&fivr, &completion);
    if (!OcSucceeded(status, completion)) {
        Trace("GetFivrConfig error!!! error code:0x%x \n", completion);
        return;
    }
    // Read, change, write back: the other fields return to the mailbox as they were read.
    fivr.FivrBit3 = 0;
    completion = 0;
    status = SetFivrConfig(fivr, &completion);
    if (!OcSucceeded(status, completion)) {
        Trace("SetFivrConfig error!!! error code:0x%x \n", completion);
    }
}

}  // namespace

C_GROUP3_CPU_INTERNAL_VOLTAGE::C_GROUP3_CPU_INTERNAL_VOLTAGE(const ITEM_INFO& info)
    : C_ITEM(info), block_{} {
    const Rail* rail = RailOf(info_.id);
    if (info_.id == kL2VoltageItem) {
        // Without efficient cores there is no L2 rail to tune. A count that cannot be read
        // leaves the item offered; its reads then tell.
        uint32_t efficientCores = 1;
        ReadItemValue(ItemSlot<kEfficientCoreCountItem>::object, &efficientCores);
        if (efficientCores == 0) info_.flags |= ITEM_FLAG_INTERNAL;
    }
    if (rail == nullptr) {
        block_[0] = kWordListEnd;
        return;
    }
    const int32_t records[kSubRecords][kSubRecordWords] = {
        {kOffsetKey, 0, kSubRecordFlags, 0, rail->signedOffset ? kSignedOffsetMinimum : 0, 1,
         rail->offsetCount},
        {kTargetKey, 0, kSubRecordFlags, rail->targetDefault, rail->targetBase, 1,
         rail->targetCount},
        {kModeKey, 0, kSubRecordFlags, 0, 0, 1, 2},
    };
    for (uint32_t r = 0; r < kSubRecords; ++r) {
        for (uint32_t w = 0; w < kSubRecordWords; ++w)
            block_[r * kSubRecordWords + w] = records[r][w];
    }
    block_[kBlockWords - 1] = kWordListEnd;
}

bool C_GROUP3_CPU_INTERNAL_VOLTAGE::CurrentsInRange() const {
    // Indexed through the member: the object is packed, so its words may be unaligned.
    for (uint32_t r = 0; r < kSubRecords; ++r) {
        const int32_t current = block_[r * kSubRecordWords + kCurrent];
        if (current < 0 || current >= block_[r * kSubRecordWords + kCount]) return false;
    }
    return true;
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem(ITEM_STATUS* itemStatus) {
    const Rail* rail = RailOf(info_.id);
    if (rail == nullptr || itemStatus->data == nullptr) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage\n");
    VfItem vf;
    if (!ReadRail(*rail, &vf)) {
        itemStatus->status = ITEM_STATUS_FAILED;
    } else {
        const VfSettingsRecord& s = vf.VfSettings;
        block_[kOffsetKey * kSubRecordWords + kCurrent] =
            rail->signedOffset ? s.VoltageOffset + kOffsetBias : s.VoltageOffset;
        block_[kTargetKey * kSubRecordWords + kCurrent] =
            s.VoltageTarget > rail->targetBase ? s.VoltageTarget - rail->targetBase : 0;
        block_[kModeKey * kSubRecordWords + kCurrent] = s.VoltageTargetMode;
        if (!CurrentsInRange()) {
            itemStatus->status = ITEM_STATUS_OUT_OF_RANGE;
        } else if (itemStatus->dataLength >= kBlockBytes) {
            auto* out = static_cast<uint8_t*>(itemStatus->data);
            for (uint32_t w = 0; w < kBlockWords; ++w) {
                hw::StoreLe32(out + 4 * w, static_cast<uint32_t>(block_[w]));
            }
            itemStatus->dataLength = kBlockBytes;
            itemStatus->status = ITEM_STATUS_OK;
        } else {
            itemStatus->status = ITEM_STATUS_DATA_TOO_SMALL;
        }
        TraceCurrentVfSettings(vf);
    }
    Trace(rail->getCase);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem(ITEM_STATUS* itemStatus) {
    const Rail* rail = RailOf(info_.id);
    if (rail == nullptr) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage\n");
    const WordList pairs(*itemStatus, 2);
    itemStatus->status = CheckPairs(*rail, pairs);
    if (itemStatus->status != ITEM_STATUS_OK) return;
    ClearFivrBit3();
    VfItem vf;
    if (!ReadRail(*rail, &vf)) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    for (uint32_t i = 0; i < pairs.Length(); i += 2) {
        const int32_t key = pairs[i], value = pairs[i + 1];
        Trace(rail->pairTrace, key, value);
        ApplyPair(*rail, key, value, &vf.VfSettings);
    }
    vf.Param2 = 0;
    TraceVfSettings(vf);
    // Without unlimited overclocking bins a target only holds in override mode.
    if (!OverclockingUnlimited() && vf.VfSettings.VoltageTargetMode == 0) {
        vf.VfSettings.VoltageTarget = 0;
    }
    const bool written = WriteVfSettings(
        vf, "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x \n");
    itemStatus->status = written ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
    Trace(rail->setCase);
}

}  // namespace hwitems
