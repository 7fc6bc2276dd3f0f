#pragma once
// Physically contiguous buffers shared with the firmware, and mappings of physical ranges,
// through the hardware-access library. Unlike the scoped hw::Mapping of common/, these are plain
// records: the flash context keeps them in static storage from its open step to its close
// step, and a static object with a destructor would need an exit-time registration the image
// cannot import.
#include <cstdint>

#include "contracts/hwax_api.h"

namespace romwriter {

struct Mapping {
    uint8_t* bytes = nullptr;
    HwaxHandle handle = nullptr;

    bool Map(HwaxPhysAddr physical, uint32_t length);
    void Unmap();
};

// A buffer either named by the firmware (owned = false: only mapped) or allocated here.
struct PhysBuffer {
    HwaxPhysAddr physical = 0;
    HwaxHandle allocation = nullptr;
    bool owned = false;
    Mapping map;

    uint8_t* GetBytes() const { return map.bytes; }
    // Maps the firmware's buffer at physical, or allocates one when physical is 0.
    bool Acquire(HwaxPhysAddr firmwarePhysical, uint32_t length);
    void Release();
};

// Raises a software SMI: value to port 0xB2 with the given register values 1, 2 and 4.
void RaiseSmi(uint8_t value, uint32_t reg1, uint32_t reg2, uint32_t reg4);
void RaiseSmiWithAddress(uint8_t value, HwaxPhysAddr physical);  // low/high halves in 1 and 2

void PortWrite8(uint16_t port, uint8_t value);

}  // namespace romwriter
