/*
 * Writes one byte to a port with register values alongside it.
 */
#include "common/hwax_access.h"

namespace hw {

void OutByteWithRegisters(uint16_t port, uint8_t value, const HwaxRegisterBlock& registers) {
    SetPortValReg(port, value, 1, registers);
}

}  // namespace hw
