#pragma once
// Sparse physical address space: RAM regions and device windows. A mapping of either is a
// pointer straight into its backing bytes, so it stays coherent with what the board sees.
// Devices whose registers have side effects implement MemoryWindow and are told when a
// mapping of their window is made and released.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/machine/zeroed_bytes.h"

namespace board {

class MemoryWindow {
public:
    virtual ~MemoryWindow() = default;
    // Before a mapping is handed out: bring the register bytes up to date.
    virtual void OnMap(uint64_t offset, uint64_t length) { (void)offset, (void)length; }
    // After a mapping is released: act on what was written through it.
    virtual void OnUnmap(uint64_t offset, uint64_t length) { (void)offset, (void)length; }
    // Before any access to [offset, offset + length), a mapping's or the board's own: a window
    // that fills its bytes only as they are reached fills these (and does nothing else).
    virtual void Reach(uint64_t offset, uint64_t length) { (void)offset, (void)length; }
};

struct MemoryRegion {
    std::string name;
    uint64_t base = 0;
    uint64_t size = 0;
    uint8_t* bytes = nullptr;         // backing store (owned when storage is set)
    MemoryWindow* device = nullptr;   // null for plain RAM
    ZeroedBytes storage;              // RAM's own bytes
    bool Contains(uint64_t address, uint64_t length) const {
        return address >= base && length <= size && address - base <= size - length;
    }
};

class PhysicalMemory {
public:
    // RAM reads as zero until written.
    MemoryRegion& AddRam(uint64_t base, uint64_t size, std::string name);
    // A device window over bytes the device owns (e.g. a flash chip's array).
    MemoryRegion& AddWindow(uint64_t base, uint64_t size, uint8_t* bytes, MemoryWindow* device,
                            std::string name);
    void Remove(uint64_t base);

    // The region holding [address, address + length), or null when the range is unmapped or
    // spans regions.
    MemoryRegion* Find(uint64_t address, uint64_t length);
    const MemoryRegion* Find(uint64_t address, uint64_t length) const;
    // The bytes at address (reached: see MemoryWindow::Reach), or null when not backed.
    uint8_t* Pointer(uint64_t address, uint64_t length);
    // The region holding the range, told that the range is reached.
    const MemoryRegion* Reach(uint64_t address, uint64_t length) const;
    const std::vector<std::unique_ptr<MemoryRegion>>& Regions() const { return regions_; }

    // Board-side access (not through a driver's mapping). False when not backed.
    bool Read(uint64_t address, void* out, size_t length) const;
    bool Write(uint64_t address, const void* in, size_t length);
    uint8_t Read8(uint64_t a) const;
    uint16_t Read16(uint64_t a) const;
    uint32_t Read32(uint64_t a) const;
    uint64_t Read64(uint64_t a) const;
    void Write8(uint64_t a, uint8_t v);
    void Write16(uint64_t a, uint16_t v);
    void Write32(uint64_t a, uint32_t v);
    void Write64(uint64_t a, uint64_t v);

    // Contiguous buffers below 4 GiB for AllocatePhysMemory, from a pool region set up by
    // setAllocationPool. Returns 0 when the pool is exhausted.
    void SetAllocationPool(uint64_t base, uint64_t size);
    uint64_t Allocate(uint64_t length);
    bool Release(uint64_t address);
    size_t LiveAllocations() const { return allocations_.size(); }

private:
    struct Allocation {
        uint64_t address;
        uint64_t length;
    };
    std::vector<std::unique_ptr<MemoryRegion>> regions_;
    uint64_t poolBase_ = 0, poolSize_ = 0;
    std::vector<Allocation> allocations_;  // sorted by address
};

}  // namespace board
