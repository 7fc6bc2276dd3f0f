/*
 * Reads and writes a bit field in a CMOS byte through an index port and a data port, chosen by
 * PortsFor.
 */
#include "items/framework/cmos_item.h"

#include "items/platform/hardware_access.h"

namespace hwitems {

namespace {

struct CmosPorts {
    uint16_t index;
    uint16_t data;
};

CmosPorts PortsFor(uint8_t index) {
    return index < 0x80 ? CmosPorts{0x70, 0x71} : CmosPorts{0x72, 0x73};
}

uint8_t SelectAndRead(uint8_t index) {
    const CmosPorts ports = PortsFor(index);
    PortWriteByte(ports.index, index);
    return PortReadByte(ports.data);
}

}  // namespace

bool C_CMOS_ITEM::ReadValue(uint32_t* result) {
    *result = static_cast<uint32_t>(SelectAndRead(index_) >> shift_) & mask_;
    return true;
}

bool C_CMOS_ITEM::WriteValue(uint32_t value) {
    // The mask applies before the shift. With shift 4 and mask 0x03, writing 2 over 0xF5 gives
    // 0xE5.
    const uint32_t field = (value & mask_) << shift_;
    const uint32_t data = SelectAndRead(index_);
    const uint32_t merged = (data & ~(static_cast<uint32_t>(mask_) << shift_)) | field;
    // SelectAndRead left the index selected, so only the data port is written.
    PortWriteByte(PortsFor(index_).data, merged & 0xFF);
    return true;
}

}  // namespace hwitems
