#pragma once
// The thin layer through which the provider touches hardware: ports, single physical
// accesses, PCI Express configuration space, CPUID, integrated-graphics detection and a
// millisecond busy-wait. Nothing is cached; each single access maps, touches and unmaps its
// page.
#include <cstdint>

#include "contracts/hwax_api.h"

namespace hwitems {

inline constexpr uint32_t PCIE_CONFIG_BASE = 0xC0000000;

// Results of the memory and configuration accesses.
inline constexpr uint32_t kHwAccessOk = 0;
inline constexpr uint32_t kHwAccessInvalidParameter = 0x80000002;

// Ports.
uint8_t PortReadByte(uint16_t port);
uint32_t PortReadDword(uint16_t port);
void PortWriteByte(uint16_t port, uint32_t value);  // the low byte of value

// Whole-range mappings (tables, buffers).
void* PhysMap(uint32_t physical, uint32_t length, HwaxHandle* handle);
void PhysUnmap(HwaxHandle handle, void* mapped);

// Single physical accesses: 0, or 0x80000002 when the page cannot be mapped or the access
// would run past the end of its page; a failed read leaves *value unchanged.
uint32_t PhysReadByte(uint32_t address, uint8_t* value);
uint32_t PhysReadWord(uint32_t address, uint16_t* value);
uint32_t PhysReadDword(uint32_t address, uint32_t* value);
uint32_t PhysWriteByte(uint32_t address, uint8_t value);
uint32_t PhysWriteWord(uint32_t address, uint16_t value);
uint32_t PhysWriteDword(uint32_t address, uint32_t value);

// PCI Express configuration space.
uint32_t PciExpressAddress(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg);
uint32_t PciExpressReadByte(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg,
                            uint8_t* value);
uint32_t PciExpressReadWord(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg,
                            uint16_t* value);
uint32_t PciExpressReadDword(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg,
                             uint32_t* value);
uint32_t PciExpressWriteByte(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg,
                             uint8_t value);
uint32_t PciExpressWriteWord(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg,
                             uint16_t value);
uint32_t PciExpressWriteDword(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg,
                              uint32_t value);

// CPUID. Null pointers are skipped. CpuidQuery returns 1, CpuidQueryIndexed the leaf.
uint32_t CpuidQuery(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx);
uint32_t CpuidQueryIndexed(uint32_t leaf, uint32_t subleaf, uint32_t* eax, uint32_t* ebx,
                           uint32_t* ecx, uint32_t* edx);
// Logical processors at core level divided by logical processors per core (leaf 0x0B);
// 0 when the processor reports no threads per core.
uint32_t TopologyCoreCount();

// Integrated graphics. A present graphics device reads kIgdVendorId as its vendor id.
inline constexpr uint16_t kIgdVendorId = 0x8086;
void IsIgdEnabled(uint8_t* enabled);
void ReadIgdVendorId(uint16_t* vendorId);

// Busy-waits until more than `milliseconds` have passed on the tick counter.
void DelayMs(uint32_t milliseconds);

}  // namespace hwitems
