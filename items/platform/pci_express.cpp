/*
 * Reads and writes PCI Express configuration registers as plain physical memory. An access packs
 * bus, device, function and register into an address in the configuration window, hands it to the
 * physical access of the same width and reduces the status to two outcomes.
 */
#include "items/platform/hardware_access.h"

namespace hwitems {

// Bus 1, device 2, function 3, register 0x10 gives 0x100000 + 0x10000 + 0x3000 + 0x10, so 0x113010
// is combined with the base.
uint32_t PciExpressAddress(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg) {
    return PCIE_CONFIG_BASE | (bus & 0xFF) << 20 | (device & 0xFF) << 15 | (function & 0xFF) << 12 |
           (reg & 0xFFFF);
}

namespace {
// Any failure becomes kHwAccessInvalidParameter, so a caller cannot tell an unmappable page from
// an access that crosses a page end.
uint32_t Result(uint32_t status) {
    return status == kHwAccessOk ? kHwAccessOk : kHwAccessInvalidParameter;
}
}  // namespace

uint32_t PciExpressReadByte(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg,
                            uint8_t* value) {
    return Result(PhysReadByte(PciExpressAddress(bus, device, function, reg), value));
}

uint32_t PciExpressReadWord(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg,
                            uint16_t* value) {
    return Result(PhysReadWord(PciExpressAddress(bus, device, function, reg), value));
}

uint32_t PciExpressReadDword(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg,
                             uint32_t* value) {
    return Result(PhysReadDword(PciExpressAddress(bus, device, function, reg), value));
}

uint32_t PciExpressWriteByte(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg,
                             uint8_t value) {
    return Result(PhysWriteByte(PciExpressAddress(bus, device, function, reg), value));
}

uint32_t PciExpressWriteWord(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg,
                             uint16_t value) {
    return Result(PhysWriteWord(PciExpressAddress(bus, device, function, reg), value));
}

uint32_t PciExpressWriteDword(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg,
                              uint32_t value) {
    return Result(PhysWriteDword(PciExpressAddress(bus, device, function, reg), value));
}

}  // namespace hwitems
