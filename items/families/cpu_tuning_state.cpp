#include "items/families/cpu_tuning_state.h"

#include "items/platform/hardware_access.h"

namespace hwitems {

namespace cpu_tuning {

namespace {
// Values are matched to members by position, so reordering TuningState changes their meaning. Only
// the last member starts nonzero.
constinit TuningState g_state = {0, {}, {}, 0, 1};
}  // namespace

TuningState& State() { return g_state; }

bool OverclockingUnlimited() { return msr::OverclockingUnlimited(ReadMsr(msr::kFlexRatio)); }

bool ReadVfSettings(uint8_t domain, VfItem* vf, const char* errorFormat) {
    *vf = {};
    vf->Domain = domain;
    uint32_t completion = 0;
    const uint32_t status = GetVfSettings(vf, &completion);
    if (OcSucceeded(status, completion)) return true;
    Trace(errorFormat, completion);
    return false;
}

bool WriteVfSettings(const VfItem& vf, const char* errorFormat) {
    uint32_t completion = 0;
    const uint32_t status = SetVfSettings(vf, &completion);
    if (OcSucceeded(status, completion)) return true;
    Trace(errorFormat, completion);
    return false;
}

bool DetectIntegratedGraphics() {
    IsIgdEnabled(&State().graphicsEnabled);
    uint16_t vendorId = 0;  // stays 0 when the read fails
    ReadIgdVendorId(&vendorId);
    return vendorId == kIgdVendorId;
}

void TraceVfSettings(const VfItem& item) {
    const VfSettingsRecord& vf = item.VfSettings;
    Trace("VfItem.VfSettings.VoltageTargetMode  = 0x%X\n", uint32_t{vf.VoltageTargetMode});
    Trace("VfItem.VfSettings.VoltageTarget  = 0x%X\n", uint32_t{vf.VoltageTarget});
    Trace("VfItem.VfSettings.MaxOcRatio  = 0x%X\n", uint32_t{vf.MaxOcRatio});
    // Converted through int32_t to keep the sign: an offset of -5 appears as 0xFFFFFFFB.
    Trace("VfItem.VfSettings.VoltageOffset  = 0x%X\n", static_cast<int32_t>(vf.VoltageOffset));
}

void TraceCurrentVfSettings(const VfItem& item) {
    const VfSettingsRecord& vf = item.VfSettings;
    Trace("CurrentVfItem.VfSettings.VoltageTargetMode  = 0x%X\n", uint32_t{vf.VoltageTargetMode});
    Trace("CurrentVfItem.VfSettings.VoltageTarget  = 0x%X\n", uint32_t{vf.VoltageTarget});
    Trace("CurrentVfItem.VfSettings.MaxOcRatio  = 0x%X\n", uint32_t{vf.MaxOcRatio});
    Trace("CurrentVfItem.VfSettings.VoltageOffset  = 0x%X\n",
          static_cast<int32_t>(vf.VoltageOffset));
}

}  // namespace cpu_tuning

}  // namespace hwitems
