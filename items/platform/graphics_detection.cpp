#include "items/platform/hardware_access.h"
#include "items/platform/trace_format.h"

namespace hwitems {

void IsIgdEnabled(uint8_t* enabled) {
    // A failed read counts as "not enabled": the register stays 0, so bit 4 of 0x54 is clear.
    uint32_t reg50 = 0, reg54 = 0;
    PciExpressReadDword(0, 0, 0, 0x50, &reg50);
    Trace("Reg50 = 0x%x.\n", reg50);
    PciExpressReadDword(0, 0, 0, 0x54, &reg54);
    Trace("Reg54 = 0x%x.\n", reg54);
    *enabled = (reg50 & 0x2) == 0 && (reg54 & 0x10) != 0 ? 1 : 0;
}

void ReadIgdVendorId(uint16_t* vendorId) {
    PciExpressReadWord(0, 2, 0, 0, vendorId);
    Trace("IGD Present = 0x%x.\n", uint32_t{*vendorId});
}

}  // namespace hwitems
