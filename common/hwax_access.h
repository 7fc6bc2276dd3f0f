#pragma once
// Small helpers over the hwax library shared by the Windows deliverables: port access by width,
// a physical mapping that is always released, and a physically contiguous buffer that is always
// freed. Freestanding: no heap, no exceptions.
#include <cstdint>

#include "contracts/hwax_api.h"

namespace hw {

uint8_t InByte(uint16_t port);
uint32_t InDword(uint16_t port);
void OutByte(uint16_t port, uint8_t value);
// A byte write whose register values reach the handler of the SMI it raises.
void OutByteWithRegisters(uint16_t port, uint8_t value, const HwaxRegisterBlock& registers);

// A mapping of [physical, physical + length). Released when the object goes out of scope or
// when unmap() or map() is called again.
class Mapping {
  public:
    Mapping() = default;
    Mapping(HwaxPhysAddr physical, uint32_t length) { Map(physical, length); }
    ~Mapping() { Unmap(); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    bool Map(HwaxPhysAddr physical, uint32_t length);
    void Unmap();

    bool Ok() const { return bytes_ != nullptr; }
    explicit operator bool() const { return Ok(); }
    uint8_t* GetBytes() const { return bytes_; }
    uint32_t Length() const { return length_; }
    HwaxPhysAddr Physical() const { return physical_; }
    // Whether [offset, offset + size) lies inside the mapping.
    bool Covers(uint32_t offset, uint32_t size) const {
        return Ok() && size <= length_ && offset <= length_ - size;
    }

  private:
    uint8_t* bytes_ = nullptr;
    HwaxHandle handle_ = nullptr;
    HwaxPhysAddr physical_ = 0;
    uint32_t length_ = 0;
};

// A physically contiguous buffer below 4 GiB from AllocatePhysMemory, freed at scope end.
// Reach its bytes with a Mapping of physical().
class PhysicalBuffer {
  public:
    PhysicalBuffer() = default;
    ~PhysicalBuffer() { Release(); }
    PhysicalBuffer(const PhysicalBuffer&) = delete;
    PhysicalBuffer& operator=(const PhysicalBuffer&) = delete;

    bool Allocate(uint32_t length);
    void Release();
    bool Ok() const { return physical_ != 0; }
    HwaxPhysAddr Physical() const { return physical_; }
    uint32_t Length() const { return length_; }

  private:
    HwaxHandle handle_ = nullptr;
    HwaxPhysAddr physical_ = 0;
    uint32_t length_ = 0;
};

}  // namespace hw
