#include "board/machine/hwax_driver.h"

#include <cstdio>
#include <cstring>

#include "board/machine/machine.h"

namespace board {

namespace {

std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

bool validPortAccess(uint32_t port, uint32_t size) {
    return port <= 0xFFFF && (size == 1 || size == 2 || size == 4);
}

}  // namespace

bool HwaxDriver::getPortVal(uint32_t port, uint32_t* result, uint32_t size) {
    if (!validPortAccess(port, size) || !result) {
        fault("GetPortVal: port " + hex(port) + " size " + std::to_string(size) +
              (result ? "" : " with a null result"));
        return false;
    }
    const uint32_t value = machine_.portIn(static_cast<uint16_t>(port), size);
    // Only the low `size` bytes of the caller's word belong to the read.
    auto* bytes = reinterpret_cast<uint8_t*>(result);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return true;
}

bool HwaxDriver::setPortVal(uint32_t port, uint32_t value, uint32_t size) {
    if (!validPortAccess(port, size)) {
        fault("SetPortVal: port " + hex(port) + " size " + std::to_string(size));
        return false;
    }
    const uint32_t mask = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    machine_.portOut(static_cast<uint16_t>(port), value & mask, size);
    return true;
}

bool HwaxDriver::setPortValReg(uint32_t port, uint32_t value, uint32_t size,
                               const uint32_t (&registers)[7]) {
    if (!validPortAccess(port, size)) {
        fault("SetPortValReg: port " + hex(port) + " size " + std::to_string(size));
        return false;
    }
    SmiRegisters regs;
    std::memcpy(regs.value, registers, sizeof regs.value);
    const uint32_t mask = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    RegisterPortWrite record;
    record.port = static_cast<uint16_t>(port);
    record.value = value & mask;
    std::memcpy(record.registers.data(), registers, sizeof regs.value);
    registerWrites_.push_back(record);
    machine_.portOut(record.port, record.value, size, regs);
    return true;
}

void* HwaxDriver::mapPhysToLin(uint64_t physical, uint32_t length, void** handle) {
    if (!handle || length == 0) {
        fault("MapPhysToLin: " + hex(physical) + " length " + std::to_string(length) +
              (handle ? "" : " with a null handle"));
        return nullptr;
    }
    if (mapFilter_ && !mapFilter_(physical, length)) {
        machine_.log().record(AccessKind::Map, physical, 0, length);
        return nullptr;
    }
    uint8_t* pointer = machine_.map(physical, length);
    if (!pointer) return nullptr;
    void* h = newHandle();
    mappings_[reinterpret_cast<uintptr_t>(h)] = {physical, length, pointer};
    *handle = h;
    return pointer;
}

bool HwaxDriver::unmapPhysicalMemory(void* handle, void* mapped) {
    auto it = mappings_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == mappings_.end()) {
        fault("UnmapPhysicalMemory: unknown handle " + hex(reinterpret_cast<uintptr_t>(handle)));
        return false;
    }
    if (it->second.pointer != mapped) {
        fault("UnmapPhysicalMemory: pointer does not belong to the mapping of " +
              hex(it->second.physical));
        return false;
    }
    const DriverMapping m = it->second;
    mappings_.erase(it);
    machine_.unmap(m.physical, m.length);
    return true;
}

uint64_t HwaxDriver::allocatePhysMemory(uint32_t length, void** handle) {
    if (!handle || length == 0) {
        fault("AllocatePhysMemory: length " + std::to_string(length) +
              (handle ? "" : " with a null handle"));
        return 0;
    }
    const uint64_t physical = machine_.memory().allocate(length);
    if (physical == 0) return 0;
    void* h = newHandle();
    allocations_[reinterpret_cast<uintptr_t>(h)] = {physical, length};
    *handle = h;
    return physical;
}

void HwaxDriver::freePhysMemory(void* handle) {
    auto it = allocations_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == allocations_.end()) {
        fault("FreePhysMemory: unknown handle " + hex(reinterpret_cast<uintptr_t>(handle)));
        return;
    }
    machine_.memory().release(it->second.physical);
    allocations_.erase(it);
}

bool HwaxDriver::seg32Callback(uint32_t entry, const uint8_t (&block)[17]) {
    Seg32Call call;
    call.entry = entry;
    std::memcpy(call.block.data(), block, call.block.size());
    seg32Calls_.push_back(call);
    if (seg32Handler_) seg32Handler_(call);
    return true;
}

bool HwaxDriver::readMsr(uint32_t index, uint64_t* value) {
    if (!value) {
        fault("HWAX_ReadMSR: " + hex(index) + " with a null result");
        return false;
    }
    *value = machine_.msrRead(index);
    return true;
}

bool HwaxDriver::writeMsr(uint32_t index, const uint64_t* value) {
    if (!value) {
        fault("HWAX_WriteMSR: " + hex(index) + " with a null value");
        return false;
    }
    machine_.msrWrite(index, *value);
    return true;
}

bool HwaxDriver::cpuid(uint32_t leaf, uint32_t subleaf, uint32_t* registers) {
    if (!registers) {
        fault("HWAX_Cpuid: leaf " + hex(leaf) + " with a null result");
        return false;
    }
    const CpuidResult r = machine_.cpuidQuery(leaf, subleaf);
    registers[0] = r.eax;
    registers[1] = r.ebx;
    registers[2] = r.ecx;
    registers[3] = r.edx;
    return true;
}

}  // namespace board
