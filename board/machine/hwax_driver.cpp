/*
 * Checks the arguments of each driver call and forwards valid ones to the simulated machine. A bad
 * argument produces a message through GetFault and a failure result, without touching the machine.
 * Mappings and allocations are kept in two tables keyed by handles from NewHandle, and the
 * matching release call must bring that handle back. Register port writes and Seg32 calls are also
 * recorded, before they are carried out.
 */
#include "board/machine/hwax_driver.h"

#include <cstdio>
#include <cstring>

#include "board/machine/machine.h"

namespace board {

namespace {

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

// The range test must come before the callers' casts to 16 bits, which would turn port 0x10080
// into 0x80.
bool ValidPortAccess(uint32_t port, uint32_t size) {
    return port <= 0xFFFF && (size == 1 || size == 2 || size == 4);
}

}  // namespace

bool HwaxDriver::GetPortVal(uint32_t port, uint32_t* result, uint32_t size) {
    if (!ValidPortAccess(port, size) || !result) {
        GetFault("GetPortVal: port " + Hex(port) + " size " + std::to_string(size) +
              (result ? "" : " with a null result"));
        return false;
    }
    const uint32_t value = machine_.PortIn(static_cast<uint16_t>(port), size);
    // Only the low `size` bytes of the caller's word belong to the read.
    auto* bytes = reinterpret_cast<uint8_t*>(result);
    // A one-byte read of 0x12 into a word holding 0xAABBCCDD leaves 0xAABBCC12.
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return true;
}

bool HwaxDriver::SetPortVal(uint32_t port, uint32_t value, uint32_t size) {
    if (!ValidPortAccess(port, size)) {
        GetFault("SetPortVal: port " + Hex(port) + " size " + std::to_string(size));
        return false;
    }
    // Size 1 gives 0xFF and size 2 gives 0xFFFF. Size 4 needs its own case because shifting a
    // 32-bit value by 32 is undefined.
    const uint32_t mask = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    machine_.PortOut(static_cast<uint16_t>(port), value & mask, size);
    return true;
}

bool HwaxDriver::SetPortValReg(uint32_t port, uint32_t value, uint32_t size,
                               const uint32_t (&registers)[7]) {
    if (!ValidPortAccess(port, size)) {
        GetFault("SetPortValReg: port " + Hex(port) + " size " + std::to_string(size));
        return false;
    }
    SmiRegisters regs;
    // The seven values are copied twice: regs goes with the port write to the machine, while the
    // record keeps the values as the caller passed them.
    std::memcpy(regs.value, registers, sizeof regs.value);
    const uint32_t mask = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    RegisterPortWrite record;
    record.port = static_cast<uint16_t>(port);
    record.value = value & mask;
    std::memcpy(record.registers.data(), registers, sizeof regs.value);
    // Recorded before PortOut, so the entry is already there while the machine acts on the write.
    registerWrites_.push_back(record);
    machine_.PortOut(record.port, record.value, size, regs);
    return true;
}

void* HwaxDriver::MapPhysToLin(uint64_t physical, uint32_t length, void** handle) {
    if (!handle || length == 0) {
        GetFault("MapPhysToLin: " + Hex(physical) + " length " + std::to_string(length) +
              (handle ? "" : " with a null handle"));
        return nullptr;
    }
    // A refusal by the filter is no fault: the attempt is logged as a map and the caller gets
    // null, with its handle left unset.
    if (mapFilter_ && !mapFilter_(physical, length)) {
        machine_.GetLog().GetRecord(AccessKind::kMap, physical, 0, length);
        return nullptr;
    }
    uint8_t* pointer = machine_.Map(physical, length);
    if (!pointer) return nullptr;
    void* h = NewHandle();
    // Keeps the physical base, length and pointer, since the unmap call brings only the handle and
    // the pointer.
    mappings_[reinterpret_cast<uintptr_t>(h)] = {physical, length, pointer};
    *handle = h;
    return pointer;
}

bool HwaxDriver::UnmapPhysicalMemory(void* handle, void* mapped) {
    auto it = mappings_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == mappings_.end()) {
        GetFault("UnmapPhysicalMemory: unknown handle " + Hex(reinterpret_cast<uintptr_t>(handle)));
        return false;
    }
    // A wrong pointer leaves the mapping in place, so a later call with the right one still
    // succeeds.
    if (it->second.pointer != mapped) {
        GetFault("UnmapPhysicalMemory: pointer does not belong to the mapping of " +
              Hex(it->second.physical));
        return false;
    }
    // Copied because erase invalidates the iterator. The handle is gone afterwards, and using it
    // again is reported as unknown.
    const DriverMapping m = it->second;
    mappings_.erase(it);
    machine_.Unmap(m.physical, m.length);
    return true;
}

uint64_t HwaxDriver::AllocatePhysMemory(uint32_t length, void** handle) {
    if (!handle || length == 0) {
        GetFault("AllocatePhysMemory: length " + std::to_string(length) +
              (handle ? "" : " with a null handle"));
        return 0;
    }
    const uint64_t physical = machine_.Memory().Allocate(length);
    // Physical address 0 stands for failure, so running out of memory returns 0 without a fault
    // and creates no handle.
    if (physical == 0) return 0;
    void* h = NewHandle();
    allocations_[reinterpret_cast<uintptr_t>(h)] = {physical, length};
    *handle = h;
    return physical;
}

void HwaxDriver::FreePhysMemory(void* handle) {
    auto it = allocations_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == allocations_.end()) {
        GetFault("FreePhysMemory: unknown handle " + Hex(reinterpret_cast<uintptr_t>(handle)));
        return;
    }
    // Released before the erase, which would destroy the entry holding the address.
    machine_.Memory().Release(it->second.physical);
    allocations_.erase(it);
}

// The call is recorded even when no handler is set, and the result is true either way. A handler
// gets the local copy, so changes it might make do not reach the recorded entry.
bool HwaxDriver::Seg32Callback(uint32_t entry, const uint8_t (&block)[17]) {
    Seg32Call call;
    call.entry = entry;
    std::memcpy(call.block.data(), block, call.block.size());
    seg32Calls_.push_back(call);
    if (seg32Handler_) seg32Handler_(call);
    return true;
}

// Only a null result pointer fails here; the index goes to the machine unchecked.
bool HwaxDriver::ReadMsr(uint32_t index, uint64_t* value) {
    if (!value) {
        GetFault("HWAX_ReadMSR: " + Hex(index) + " with a null result");
        return false;
    }
    *value = machine_.MsrRead(index);
    return true;
}

bool HwaxDriver::WriteMsr(uint32_t index, const uint64_t* value) {
    if (!value) {
        GetFault("HWAX_WriteMSR: " + Hex(index) + " with a null value");
        return false;
    }
    // The value is passed by pointer but read just once, here, after the null check.
    machine_.MsrWrite(index, *value);
    return true;
}

bool HwaxDriver::Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t* registers) {
    if (!registers) {
        GetFault("HWAX_Cpuid: leaf " + Hex(leaf) + " with a null result");
        return false;
    }
    const CpuidResult r = machine_.CpuidQuery(leaf, subleaf);
    // The caller's array needs room for four words, filled in the order eax, ebx, ecx, edx.
    registers[0] = r.eax;
    registers[1] = r.ebx;
    registers[2] = r.ecx;
    registers[3] = r.edx;
    return true;
}

}  // namespace board
