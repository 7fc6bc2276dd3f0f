#pragma once
// Memory-mapped PCI Express configuration space: 4 KiB per function, 1 MiB per bus, in one
// window of physical memory. A driver's mapping points straight into the window's bytes; when
// the mapping is released, bits the hardware does not let software change are restored and the
// function is told which registers were written. Functions that do not exist read as all ones.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "board/machine/large_buffer.h"
#include "board/machine/physical_memory.h"

namespace board {

class PciFunction {
  public:
    static constexpr uint32_t kSize = 4096;
    PciFunction(uint8_t bus, uint8_t device, uint8_t function, uint8_t* bytes);

    uint8_t Bus() const { return bus_; }
    uint8_t Device() const { return device_; }
    uint8_t Function() const { return function_; }
    uint8_t* GetBytes() { return bytes_; }

    // Board-side access: not subject to the read-only bits, no write notification. Board code
    // changes registers here, not through PhysicalMemory, which would look like a driver write.
    uint8_t Read8(uint16_t reg) const { return bytes_[reg & 0xFFF]; }
    uint16_t Read16(uint16_t reg) const;
    uint32_t Read32(uint16_t reg) const;
    void Write8(uint16_t reg, uint8_t value);
    void Write16(uint16_t reg, uint16_t value);
    void Write32(uint16_t reg, uint32_t value);

    // Bits of [reg, reg + length) that writes through a mapping cannot change.
    void SetReadOnly(uint16_t reg, uint32_t length, uint8_t mask = 0xFF);
    // Called after a driver changed bytes [reg, reg + length) (one call per changed run).
    void OnWrite(std::function<void(uint16_t reg, uint32_t length)> handler) {
        writeHandler_ = std::move(handler);
    }

    // Window hooks (PciConfigSpace): settle what a driver wrote.
    void CommitDriverWrites(uint32_t offset, uint32_t length);

  private:
    uint8_t bus_, device_, function_;
    uint8_t* bytes_;
    std::array<uint8_t, kSize> shadow_{};    // the bytes as last settled
    std::array<uint8_t, kSize> readOnly_{};  // mask of bits drivers cannot change
    std::function<void(uint16_t, uint32_t)> writeHandler_;
};

class PciConfigSpace : public MemoryWindow {
  public:
    static constexpr uint64_t kDefaultBase = 0xC0000000;

    // Adds the window [base, base + busCount MiB) to `memory`.
    PciConfigSpace(PhysicalMemory& memory, uint64_t base, unsigned busCount);
    ~PciConfigSpace() override;
    PciConfigSpace(const PciConfigSpace&) = delete;
    PciConfigSpace& operator=(const PciConfigSpace&) = delete;

    static uint64_t Address(uint64_t base, uint8_t bus, uint8_t device, uint8_t function,
                            uint16_t reg) {
        return base | uint64_t{bus} << 20 | uint64_t{device} << 15 | uint64_t{function} << 12 |
               (reg & 0xFFFu);
    }
    uint64_t Address(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) const {
        return Address(base_, bus, device, function, reg);
    }
    uint64_t Base() const { return base_; }
    unsigned BusCount() const { return busCount_; }

    // A new function with vendor and device identifiers; the identifiers, class code, header
    // type and subsystem identifiers are read-only. Adding a function that exists replaces it
    // (references to the old one become invalid).
    PciFunction& Add(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendorId,
                     uint16_t deviceId, uint32_t classCode);
    PciFunction* Find(uint8_t bus, uint8_t device, uint8_t function);
    const std::vector<std::unique_ptr<PciFunction>>& Functions() const { return functions_; }

    void OnUnmap(uint64_t offset, uint64_t length) override;
    void Reach(uint64_t offset, uint64_t length) override;

  private:
    PhysicalMemory& memory_;
    uint64_t base_;
    unsigned busCount_;
    size_t size_;
    // A slot that no function holds reads as all ones; it is filled so when first reached,
    // since most commands reach a few of the window's slots (and none of them sees a slot's
    // bytes before that). A driver that scans the bus reaches them all: huge pages spare it a
    // page fault for each.
    LargeBuffer bytes_;
    std::vector<bool> filled_;  // per 4 KiB slot
    std::vector<std::unique_ptr<PciFunction>> functions_;
};

}  // namespace board
