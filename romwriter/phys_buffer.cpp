/*
 * Gives the rest of the program physical memory, port writes and software SMIs. A PhysBuffer pairs
 * the physical address that is handed to the firmware with a Mapping through which this process
 * reaches the same bytes. Nothing is released by itself, so each Acquire or Map needs its Release
 * or Unmap.
 */
#include "romwriter/phys_buffer.h"

namespace romwriter {

namespace {
constexpr uint16_t kSmiCommandPort = 0xB2;
}

bool Mapping::Map(HwaxPhysAddr physical, uint32_t length) {
    bytes = static_cast<uint8_t*>(MapPhysToLin(physical, length, &handle));
    return bytes != nullptr;
}

void Mapping::Unmap() {
    // Null bytes mean nothing is mapped, which makes a repeated Unmap do nothing.
    if (bytes) UnmapPhysicalMemory(handle, bytes);
    bytes = nullptr;
    handle = nullptr;
}

bool PhysBuffer::Acquire(HwaxPhysAddr firmwarePhysical, uint32_t length) {
    owned = firmwarePhysical == 0;
    physical = owned ? AllocatePhysMemory(length, &allocation) : firmwarePhysical;
    if (physical == 0) {
        owned = false;
        return false;
    }
    // When only the mapping fails, the allocation is still held, so the caller must call Release
    // after false as well.
    return map.Map(physical, length);
}

void PhysBuffer::Release() {
    map.Unmap();
    if (owned) FreePhysMemory(allocation);
    *this = PhysBuffer{};
}

void RaiseSmi(uint8_t value, uint32_t reg1, uint32_t reg2, uint32_t reg4) {
    HwaxRegisterBlock registers = {};
    registers.value[1] = reg1;
    registers.value[2] = reg2;
    registers.value[4] = reg4;
    SetPortValReg(kSmiCommandPort, value, 1, registers);
}

void RaiseSmiWithAddress(uint8_t value, HwaxPhysAddr physical) {
    const uint64_t wide = physical;  // the 32-bit build always passes 0 as the upper half
    RaiseSmi(value, static_cast<uint32_t>(wide), static_cast<uint32_t>(wide >> 32), 0);
}

void PortWrite8(uint16_t port, uint8_t value) { SetPortVal(port, value, 1); }

}  // namespace romwriter
