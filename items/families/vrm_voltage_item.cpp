#include "items/families/vrm_voltage_item.h"

#include "contracts/kernel32_api.h"
#include "items/families/cpu_tuning_state.h"
#include "items/framework/trace_format.h"
#include "items/platform/hardware_access.h"
#include "items/platform/smbus.h"

namespace {

constexpr uint8_t kVrmAddress = 0x20;
constexpr uint8_t kModeOverride = 0x40;     // mode register 1
constexpr uint8_t kOverrideApplied = 0x10;  // mode register 1
constexpr uint8_t kOffsetApplied = 0x20;    // mode register 2
constexpr uint32_t kVidOfIndexZero = 71;
constexpr uint32_t kTopVid = 0xFF;
constexpr int32_t kNoOffsetIndex = 127;
constexpr uint32_t kGraphicsVoltageId = 0x03020061;
constexpr uint16_t kIntelVendorId = 0x8086;

// What differs between the two rails besides the constructor's registers.
struct VrmRail {
    uint32_t id;
    uint8_t firstOffset, lastOffset;
    const char* getTrace;
    const char* overrideTrace;
    const char* offsetTrace;
};

constexpr VrmRail kCoreRail = {0x03020027, 0x07, 0x0A, "quilD1+ dOutValue  : 0x%x\n",
                               "quilC1+ nVolIndex  : 0x%x\n", "quilC2+ nVolIndex  : 0x%x\n"};
constexpr VrmRail kGraphicsRail = {kGraphicsVoltageId, 0x2B, 0x2C, "quilD2+ dOutValue  : 0x%x\n",
                                   "quilC3+ nVolIndex  : 0x%x\n", "quilC4+ nVolIndex  : 0x%x\n"};

const VrmRail& RailOf(uint32_t id) { return id == kGraphicsVoltageId ? kGraphicsRail : kCoreRail; }

void Trace(const char* format, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    OutputDebugStringA(TraceFormat(format, a, b, c));
}

bool ReadVrm(uint8_t reg, uint8_t* value) {
    const uint32_t result = SmbusReadByte(kVrmAddress, reg);
    if (SmbusByteFailed(result)) return false;
    *value = static_cast<uint8_t>(result);
    return true;
}

bool WriteVrm(uint8_t reg, uint8_t value) {
    return SmbusWriteByte(kVrmAddress, reg, value) == SMBUS_SUCCESS;
}

// Offset-mode register byte to index: 0x00 -> 127, 0x7F -> 254, 0x81 -> 0; 0x80 counts as none.
uint32_t OffsetIndexOf(uint8_t code) {
    if (code < 0x80) return code + kNoOffsetIndex;
    if (code > 0x80) return code - 129u;
    return kNoOffsetIndex;
}

}  // namespace

C_VRM_VOLTAGE::C_VRM_VOLTAGE(const ITEM_INFO& info, uint32_t fieldSize, uint32_t fieldOffset,
                             uint8_t modeCommand1, uint8_t modeCommand2, uint8_t overrideRegister)
    : C_OCMR_SETTINGS_ITEM(info, fieldSize, fieldOffset),
      _smb_mod_cmd1(modeCommand1),
      _smb_mod_cmd2(modeCommand2),
      TargetRegister(overrideRegister),
      BaseIndex(info.defaultValue),
      dID(info.id),
      ModeValue1(0),
      ModeValue2(0),
      modesRead_(0) {
    const bool read1 = ReadVrm(_smb_mod_cmd1, &ModeValue1);
    const bool read2 = ReadVrm(_smb_mod_cmd2, &ModeValue2);
    modesRead_ = read1 && read2 ? 1 : 0;
    Trace("quil90+ _smb_mod_cmd1  : 0x%x, _smb_mod_cmd2  : 0x%x\n", _smb_mod_cmd1, _smb_mod_cmd2);
    Trace("quil91+ ModeValue1  : 0x%x, ModeValue2  : 0x%x, dID  : 0x%x\n", ModeValue1, ModeValue2,
          dID);
    // Detection writes the process-wide graphics-enabled byte the regulator chain reads.
    IsIgdEnabled(&cpu_tuning::State().graphicsEnabled);
    uint16_t vendorId = 0;
    ReadIgdVendorId(&vendorId);
    if (dID == kGraphicsVoltageId && vendorId != kIntelVendorId) {
        info_.flags |= ITEM_FLAG_INTERNAL;
        return;
    }
    if (!modesRead_) return;  // the registered range stays; get and set answer failed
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
        TargetRegister = RailOf(dID).firstOffset;
    }
    BaseIndex = info_.defaultValue;
}

bool C_VRM_VOLTAGE::OverrideMode() const { return (ModeValue1 & kModeOverride) != 0; }

bool C_VRM_VOLTAGE::ReadIndex(uint32_t* index) {
    uint8_t current = 0;
    if (!ReadVrm(TargetRegister, &current)) return false;
    Trace("quilD0+ dCurrentIndex  : 0x%x, dID  : 0x%x, ModeValue1  : 0x%x\n", current, dID,
          ModeValue1);
    if (!OverrideMode()) {
        *index = OffsetIndexOf(current);
        return true;
    }
    uint32_t value = static_cast<uint32_t>(BaseIndex) + current - kVidOfIndexZero;
    if (ModeValue2 & kOffsetApplied) {
        uint8_t extra = 0;
        if (!ReadVrm(RailOf(dID).firstOffset, &extra)) return false;
        value += extra;
    }
    *index = value;
    return true;
}

void C_VRM_VOLTAGE::GetItem(ITEM_STATUS* itemStatus) {
    uint32_t index = 0;
    if (!modesRead_ || !ReadIndex(&index)) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    Trace(RailOf(dID).getTrace, index);
    itemStatus->value = index;
    itemStatus->status = ITEM_STATUS_OK;
}

bool C_VRM_VOLTAGE::UpdateMode(uint8_t reg, uint8_t set, uint8_t clear, uint8_t* cache) {
    uint8_t value = 0;
    if (!ReadVrm(reg, &value)) return false;  // a failed read is never written back
    value = static_cast<uint8_t>((value | set) & ~clear);
    if (!WriteVrm(reg, value)) return false;
    *cache = value;
    return true;
}

bool C_VRM_VOLTAGE::WriteOffsetRegisters(uint8_t value) {
    const VrmRail& rail = RailOf(dID);
    for (uint32_t reg = rail.firstOffset; reg <= rail.lastOffset; ++reg) {
        if (!WriteVrm(static_cast<uint8_t>(reg), value)) return false;
    }
    return true;
}

bool C_VRM_VOLTAGE::ApplyOverride(uint32_t index) {
    if (!UpdateMode(_smb_mod_cmd1, kOverrideApplied, 0, &ModeValue1)) return false;
    if (!UpdateMode(_smb_mod_cmd2, 0, kOffsetApplied, &ModeValue2)) return false;
    uint32_t vid = kVidOfIndexZero + index - static_cast<uint32_t>(BaseIndex);
    if (vid > kTopVid) {
        // The regulator's VID stops at 0xFF; the offset registers carry the rest.
        if (!WriteOffsetRegisters(static_cast<uint8_t>(vid - kTopVid))) return false;
        if (!UpdateMode(_smb_mod_cmd2, kOffsetApplied, 0, &ModeValue2)) return false;
        vid = kTopVid;
    }
    if (!WriteVrm(TargetRegister, static_cast<uint8_t>(vid))) return false;
    Trace(RailOf(dID).overrideTrace, vid);
    return true;
}

bool C_VRM_VOLTAGE::ApplyOffset(uint32_t index) {
    const uint8_t code = static_cast<uint8_t>(index - kNoOffsetIndex);
    if (!UpdateMode(_smb_mod_cmd1, 0, kOverrideApplied, &ModeValue1)) return false;
    if (!UpdateMode(_smb_mod_cmd2, kOffsetApplied, 0, &ModeValue2)) return false;
    if (!WriteOffsetRegisters(code)) return false;
    Trace(RailOf(dID).offsetTrace, code);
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
    const bool applied = modesRead_ && (OverrideMode() ? ApplyOverride(index) : ApplyOffset(index));
    itemStatus->status = applied ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}
