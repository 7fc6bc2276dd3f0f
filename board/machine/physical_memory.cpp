#include "board/machine/physical_memory.h"

#include <new>

#include <algorithm>
#include <cstring>

namespace board {

MemoryRegion& PhysicalMemory::AddRam(uint64_t base, uint64_t size, std::string name) {
    auto region = std::make_unique<MemoryRegion>();
    region->name = std::move(name);
    region->base = base;
    region->size = size;
    region->storage = AllocateZeroed(size);
    region->bytes = region->storage.get();
    regions_.push_back(std::move(region));
    return *regions_.back();
}

MemoryRegion& PhysicalMemory::AddWindow(uint64_t base, uint64_t size, uint8_t* bytes,
                                        MemoryWindow* device, std::string name) {
    auto region = std::make_unique<MemoryRegion>();
    region->name = std::move(name);
    region->base = base;
    region->size = size;
    // Storage stays empty here, so removing the region does not free the device's bytes.
    region->bytes = bytes;
    region->device = device;
    regions_.push_back(std::move(region));
    return *regions_.back();
}

void PhysicalMemory::Remove(uint64_t base) {
    // Frees the storage of a RAM region, which ends the life of pointers handed out into it.
    std::erase_if(regions_, [base](const auto& r) { return r->base == base; });
}

MemoryRegion* PhysicalMemory::Find(uint64_t address, uint64_t length) {
    for (auto& r : regions_) {
        if (r->Contains(address, length)) return r.get();
    }
    return nullptr;
}

const MemoryRegion* PhysicalMemory::Find(uint64_t address, uint64_t length) const {
    for (const auto& r : regions_) {
        if (r->Contains(address, length)) return r.get();
    }
    return nullptr;
}

const MemoryRegion* PhysicalMemory::Reach(uint64_t address, uint64_t length) const {
    const MemoryRegion* r = Find(address, length ? length : 1);
    if (r && r->device) r->device->Reach(address - r->base, length ? length : 1);
    return r;
}

uint8_t* PhysicalMemory::Pointer(uint64_t address, uint64_t length) {
    const MemoryRegion* r = Reach(address, length);
    return r ? r->bytes + (address - r->base) : nullptr;
}

bool PhysicalMemory::Read(uint64_t address, void* out, size_t length) const {
    const MemoryRegion* r = Reach(address, length);
    if (!r) return false;
    std::memcpy(out, r->bytes + (address - r->base), length);
    return true;
}

bool PhysicalMemory::Write(uint64_t address, const void* in, size_t length) {
    const MemoryRegion* r = Reach(address, length);
    if (!r) return false;
    std::memcpy(r->bytes + (address - r->base), in, length);
    return true;
}

namespace {
template <typename T>
T ReadLe(const PhysicalMemory& m, uint64_t a) {
    // Zeroed first because a failed Read leaves the buffer alone: an unbacked address reads as 0.
    uint8_t b[sizeof(T)] = {};
    m.Read(a, b, sizeof(T));
    T v = 0;
    // Lowest address is the lowest byte: 0x34, 0x12 gives 0x1234 whatever the host's byte order.
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(b[i]) << (8 * i));
    return v;
}
template <typename T>
void WriteLe(PhysicalMemory& m, uint64_t a, T v) {
    uint8_t b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    m.Write(a, b, sizeof(T));
}
}  // namespace

uint8_t PhysicalMemory::Read8(uint64_t a) const { return ReadLe<uint8_t>(*this, a); }
uint16_t PhysicalMemory::Read16(uint64_t a) const { return ReadLe<uint16_t>(*this, a); }
uint32_t PhysicalMemory::Read32(uint64_t a) const { return ReadLe<uint32_t>(*this, a); }
uint64_t PhysicalMemory::Read64(uint64_t a) const { return ReadLe<uint64_t>(*this, a); }
void PhysicalMemory::Write8(uint64_t a, uint8_t v) { WriteLe(*this, a, v); }
void PhysicalMemory::Write16(uint64_t a, uint16_t v) { WriteLe(*this, a, v); }
void PhysicalMemory::Write32(uint64_t a, uint32_t v) { WriteLe(*this, a, v); }
void PhysicalMemory::Write64(uint64_t a, uint64_t v) { WriteLe(*this, a, v); }

void PhysicalMemory::SetAllocationPool(uint64_t base, uint64_t size) {
    poolBase_ = base;
    poolSize_ = size;
    // Earlier blocks are forgotten, so releasing one of them afterwards returns false.
    allocations_.clear();
}

uint64_t PhysicalMemory::Allocate(uint64_t length) {
    if (length == 0 || poolSize_ == 0) return 0;
    const uint64_t rounded = (length + 0xFFF) & ~uint64_t{0xFFF};
    // First fit between live allocations, page aligned.
    uint64_t candidate = poolBase_;
    auto it = allocations_.begin();
    for (; it != allocations_.end(); ++it) {
        // The list is sorted, so this difference is the gap before the block. With blocks of
        // 0x1000 at 0x100000 and 0x103000 in a pool from 0x100000, a request for 0x1800 rounds to
        // 0x2000; the first gap is 0, the second is 0x2000, and the result is 0x101000.
        if (it->address - candidate >= rounded) break;
        candidate = (it->address + it->length + 0xFFF) & ~uint64_t{0xFFF};
    }
    if (candidate + rounded > poolBase_ + poolSize_) return 0;
    // Inserting before the block that ended the search keeps the list sorted, which the gap test
    // relies on.
    allocations_.insert(it, Allocation{candidate, rounded});
    // Clears what an earlier owner of a reused block left behind.
    if (uint8_t* p = Pointer(candidate, rounded)) std::memset(p, 0, rounded);
    return candidate;
}

bool PhysicalMemory::Release(uint64_t address) {
    auto it = std::find_if(allocations_.begin(), allocations_.end(),
                           [address](const Allocation& a) { return a.address == address; });
    if (it == allocations_.end()) return false;
    allocations_.erase(it);
    return true;
}

}  // namespace board
