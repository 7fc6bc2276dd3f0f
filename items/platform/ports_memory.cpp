/*
 * Gives the platform code port I/O and physical memory access. The typed reads and writes map the
 * one page that holds the address, make the access inside it and keep no mapping for the next
 * call, while PhysMap hands a longer-lived mapping to the caller.
 */
#include "common/hwax_access.h"
#include "items/platform/hardware_access.h"

namespace hwitems {

namespace {

constexpr uint32_t kPageSize = 4096;

// Maps the page of `address`; the accessor gets the bytes at the page offset. Naturally
// aligned accesses are made as one access of their width, as registers require.
template <typename T, typename Access>
uint32_t SinglePhysAccess(uint32_t address, Access access) {
    const uint32_t offset = address & (kPageSize - 1);
    // A single page is mapped, so an access must end inside it. A dword may start at offset 0xFFC
    // at the latest; 0xFFD is refused before anything is mapped.
    if (offset > kPageSize - sizeof(T)) return kHwAccessInvalidParameter;
    hw::Mapping page(address & ~(kPageSize - 1), kPageSize);
    if (!page) return kHwAccessInvalidParameter;
    access(page.GetBytes() + offset);
    return kHwAccessOk;
}

template <typename T>
T LoadRegister(const uint8_t* p) {
    if (reinterpret_cast<uintptr_t>(p) % sizeof(T) == 0)
        return *reinterpret_cast<const volatile T*>(p);
    T v = 0;
    // An unaligned value is put together byte by byte, lowest address first: 0x34 then 0x12 gives
    // 0x1234.
    for (unsigned i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | T(p[i]) << (8 * i));
    return v;
}

template <typename T>
void StoreRegister(uint8_t* p, T v) {
    if (reinterpret_cast<uintptr_t>(p) % sizeof(T) == 0) {
        *reinterpret_cast<volatile T*>(p) = v;
        return;
    }
    for (unsigned i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

template <typename T>
uint32_t PhysRead(uint32_t address, T* value) {
    return SinglePhysAccess<T>(address, [value](uint8_t* p) { *value = LoadRegister<T>(p); });
}

template <typename T>
uint32_t PhysWrite(uint32_t address, T value) {
    return SinglePhysAccess<T>(address, [value](uint8_t* p) { StoreRegister<T>(p, value); });
}

}  // namespace

uint8_t PortReadByte(uint16_t port) { return hw::InByte(port); }
uint32_t PortReadDword(uint16_t port) { return hw::InDword(port); }
// The wide parameter lets callers pass counts and combined flags without a cast; the low 8 bits
// reach the port.
void PortWriteByte(uint16_t port, uint32_t value) {
    hw::OutByte(port, static_cast<uint8_t>(value));
}

// The caller owns the mapping and must keep the handle, since PhysUnmap needs it together with the
// pointer.
void* PhysMap(uint32_t physical, uint32_t length, HwaxHandle* handle) {
    return MapPhysToLin(physical, length, handle);
}

void PhysUnmap(HwaxHandle handle, void* mapped) { UnmapPhysicalMemory(handle, mapped); }

uint32_t PhysReadByte(uint32_t address, uint8_t* value) { return PhysRead(address, value); }
uint32_t PhysReadWord(uint32_t address, uint16_t* value) { return PhysRead(address, value); }
uint32_t PhysReadDword(uint32_t address, uint32_t* value) { return PhysRead(address, value); }
uint32_t PhysWriteByte(uint32_t address, uint8_t value) { return PhysWrite(address, value); }
uint32_t PhysWriteWord(uint32_t address, uint16_t value) { return PhysWrite(address, value); }
uint32_t PhysWriteDword(uint32_t address, uint32_t value) { return PhysWrite(address, value); }

}  // namespace hwitems
