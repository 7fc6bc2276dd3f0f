#include "items/families/vrm_voltage_item.h"

#include "contracts/voltage_regulators.h"
#include "items/families/cpu_tuning_state.h"
#include "items/platform/smbus.h"
#include "items/platform/trace_format.h"

namespace hwitems {

namespace {

namespace vrm = contracts::vrm;

constexpr uint32_t kVidOfIndexZero = 71;
constexpr uint32_t kTopVid = 0xFF;
constexpr int32_t kNoOffsetIndex = 127;
// The rail's mode as found at load.
constexpr uint8_t kModeUnknown = 0;  // the mode registers could not be read
constexpr uint8_t kModeOverrideRail = 1;
constexpr uint8_t kModeOffsetRail = 2;
constexpr uint32_t kGraphicsVoltageId = 0x03020061;

// What differs between the two rails besides the constructor's registers.
struct VrmRail {
    uint32_t id;
    // Inclusive register range. Reads look at firstOffset alone, while writes put the same byte in
    // the whole range.
    uint8_t firstOffset, lastOffset;
    const char* getTrace;
    const char* overrideTrace;
    const char* offsetTrace;
};

constexpr VrmRail kCoreRail = {0x03020027,
                               vrm::kCoreOffsetFirst,
                               vrm::kCoreOffsetLast,
                               "quilD1+ dOutValue  : 0x%x\n",
                               "quilC1+ nVolIndex  : 0x%x\n",
                               "quilC2+ nVolIndex  : 0x%x\n"};
constexpr VrmRail kGraphicsRail = {kGraphicsVoltageId,
                                   vrm::kGraphicsOffsetFirst,
                                   vrm::kGraphicsOffsetLast,
                                   "quilD2+ dOutValue  : 0x%x\n",
                                   "quilC3+ nVolIndex  : 0x%x\n",
                                   "quilC4+ nVolIndex  : 0x%x\n"};

// Any identifier other than the graphics one gets the core rail.
const VrmRail& RailOf(uint32_t id) { return id == kGraphicsVoltageId ? kGraphicsRail : kCoreRail; }

bool ReadVrm(uint8_t reg, uint8_t* value) {
    const uint32_t result = SmbusReadByte(vrm::kAddress, reg);
    if (SmbusByteFailed(result)) return false;
    *value = static_cast<uint8_t>(result);
    return true;
}

bool WriteVrm(uint8_t reg, uint8_t value) {
    return SmbusWriteByte(vrm::kAddress, reg, value) == kSmbusSuccess;
}

// Offset-mode register byte to index: 0x00 -> 127, 0x7F -> 254, 0x81 -> 0; 0x80 counts as none.
int32_t OffsetIndexOf(uint8_t code) {
    if (code < 0x80) return code + kNoOffsetIndex;
    if (code > 0x80) return code - 129;
    return kNoOffsetIndex;
}

uint8_t ModeOf(uint8_t modeValue1) {
    return (modeValue1 & vrm::kModeOverride) ? kModeOverrideRail : kModeOffsetRail;
}

}  // namespace

C_VRM_VOLTAGE::C_VRM_VOLTAGE(const ITEM_INFO& info, uint32_t fieldSize, uint32_t fieldOffset,
                             uint8_t modeCommand1, uint8_t modeCommand2, uint8_t overrideRegister)
    : C_OCMR_SETTINGS_ITEM(info, fieldSize, fieldOffset),
      smbModCmd1_(modeCommand1),
      smbModCmd2_(modeCommand2),
      targetRegister_(overrideRegister),
      baseIndex_(info.defaultValue),
      dId_(info.id),
      modeValue1_(0),
      modeValue2_(0),
      loadMode_(kModeUnknown) {
    const bool read1 = ReadVrm(smbModCmd1_, &modeValue1_);
    const bool read2 = ReadVrm(smbModCmd2_, &modeValue2_);
    if (read1 && read2) loadMode_ = ModeOf(modeValue1_);
    Trace("quil90+ _smb_mod_cmd1  : 0x%x, _smb_mod_cmd2  : 0x%x\n", smbModCmd1_, smbModCmd2_);
    Trace("quil91+ ModeValue1  : 0x%x, ModeValue2  : 0x%x, dID  : 0x%x\n", modeValue1_, modeValue2_,
          dId_);
    // Detection writes the process-wide graphics-enabled byte the regulator chain reads.
    const bool graphics = cpu_tuning::DetectIntegratedGraphics();
    if (dId_ == kGraphicsVoltageId && !graphics) {
        info_.flags |= ITEM_FLAG_INTERNAL;
        return;
    }
    if (loadMode_ == kModeUnknown) return;  // the registered range stays; get and set fail
    if (OverrideMode()) {
        info_.minimum = 600;
        info_.step = 5;
        info_.count = 221;
        info_.defaultValue = 0;
    } else {
        info_.minimum = 0x00FFFD85;  // -635 as a 24-bit number
        info_.step = 5;
        info_.count = 255;
        info_.defaultValue = kNoOffsetIndex;
        targetRegister_ = RailOf(dId_).firstOffset;
    }
    baseIndex_ = info_.defaultValue;
}

bool C_VRM_VOLTAGE::OverrideMode() const { return loadMode_ == kModeOverrideRail; }

bool C_VRM_VOLTAGE::RefreshModes(bool* sameMode) {
    if (loadMode_ == kModeUnknown) return false;
    uint8_t mode1 = 0, mode2 = 0;
    if (!ReadVrm(smbModCmd1_, &mode1) || !ReadVrm(smbModCmd2_, &mode2)) return false;
    modeValue1_ = mode1;
    modeValue2_ = mode2;
    *sameMode = ModeOf(mode1) == loadMode_;
    return true;
}

bool C_VRM_VOLTAGE::ReadIndex(int32_t* index) {
    uint8_t current = 0;
    if (!ReadVrm(targetRegister_, &current)) return false;
    Trace("quilD0+ dCurrentIndex  : 0x%x, dID  : 0x%x, ModeValue1  : 0x%x\n", current, dId_,
          modeValue1_);
    if (!OverrideMode()) {
        *index = OffsetIndexOf(current);
        return true;
    }
    int32_t value = baseIndex_ + current - static_cast<int32_t>(kVidOfIndexZero);
    if (modeValue2_ & vrm::kOffsetApplied) {
        uint8_t extra = 0;
        if (!ReadVrm(RailOf(dId_).firstOffset, &extra)) return false;
        value += extra;
    }
    *index = value;
    return true;
}

void C_VRM_VOLTAGE::GetItem(ITEM_STATUS* itemStatus) {
    bool sameMode = false;
    int32_t index = 0;
    if (!RefreshModes(&sameMode) || (sameMode && !ReadIndex(&index))) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    if (!sameMode) {
        itemStatus->status = ITEM_STATUS_OUT_OF_RANGE;
        return;
    }
    Trace(RailOf(dId_).getTrace, index);
    AnswerIndex(itemStatus, index);
}

// Bits outside set and clear keep their value, and clear wins if a bit is in both. The cache
// changes only after the write succeeded, so a failure leaves the previous byte in it.
bool C_VRM_VOLTAGE::UpdateMode(uint8_t reg, uint8_t set, uint8_t clear, uint8_t* cache) {
    uint8_t value = 0;
    if (!ReadVrm(reg, &value)) return false;  // a failed read is never written back
    value = static_cast<uint8_t>((value | set) & ~clear);
    if (!WriteVrm(reg, value)) return false;
    *cache = value;
    return true;
}

bool C_VRM_VOLTAGE::WriteOffsetRegisters(uint8_t value) {
    const VrmRail& rail = RailOf(dId_);
    for (uint32_t reg = rail.firstOffset; reg <= rail.lastOffset; ++reg) {
        if (!WriteVrm(static_cast<uint8_t>(reg), value)) return false;
    }
    return true;
}

bool C_VRM_VOLTAGE::ApplyOverride(uint32_t index) {
    if (!UpdateMode(smbModCmd1_, vrm::kOverrideApplied, 0, &modeValue1_)) return false;
    if (!UpdateMode(smbModCmd2_, 0, vrm::kOffsetApplied, &modeValue2_)) return false;
    uint32_t vid = kVidOfIndexZero + index - static_cast<uint32_t>(baseIndex_);
    if (vid > kTopVid) {
        // The regulator's VID stops at 0xFF; the offset registers carry the rest.
        if (!WriteOffsetRegisters(static_cast<uint8_t>(vid - kTopVid))) return false;
        if (!UpdateMode(smbModCmd2_, vrm::kOffsetApplied, 0, &modeValue2_)) return false;
        vid = kTopVid;
    }
    if (!WriteVrm(targetRegister_, static_cast<uint8_t>(vid))) return false;
    Trace(RailOf(dId_).overrideTrace, vid);
    return true;
}

bool C_VRM_VOLTAGE::ApplyOffset(uint32_t index) {
    const uint8_t code = static_cast<uint8_t>(index - kNoOffsetIndex);
    if (!UpdateMode(smbModCmd1_, 0, vrm::kOverrideApplied, &modeValue1_)) return false;
    if (!UpdateMode(smbModCmd2_, vrm::kOffsetApplied, 0, &modeValue2_)) return false;
    if (!WriteOffsetRegisters(code)) return false;
    Trace(RailOf(dId_).offsetTrace, code);
    return true;
}

void C_VRM_VOLTAGE::SetItem(ITEM_STATUS* itemStatus) {
    const uint32_t index = itemStatus->value;
    Trace("quilC0+ dCurrentIndex  : 0x%x\n", index);
    if (index >= info_.count) {
        itemStatus->status = ITEM_STATUS_OUT_OF_RANGE;
        return;
    }
    if (!(itemStatus->operation & ITEM_OP_APPLY)) {
        itemStatus->status = ITEM_STATUS_OK;
        return;
    }
    bool sameMode = false;
    const bool applied = RefreshModes(&sameMode) && sameMode &&
                         (OverrideMode() ? ApplyOverride(index) : ApplyOffset(index));
    itemStatus->status = applied ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}

}  // namespace hwitems
