/*
 * Port reads and writes through hwax, with the width passed in bytes.
 */
#include "common/hwax_access.h"

namespace hw {

uint8_t InByte(uint16_t port) {
    // Stays 0 if GetPortVal stores nothing.
    uint32_t value = 0;
    GetPortVal(port, &value, 1);
    return static_cast<uint8_t>(value);
}

uint32_t InDword(uint16_t port) {
    uint32_t value = 0;
    GetPortVal(port, &value, 4);
    return value;
}

void OutByte(uint16_t port, uint8_t value) { SetPortVal(port, value, 1); }

}  // namespace hw
