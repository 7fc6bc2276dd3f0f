#include "board/machine/machine.h"

namespace board {

namespace {
Machine* g_current = nullptr;
}

Machine* Machine::current() { return g_current; }
void Machine::setCurrent(Machine* machine) { g_current = machine; }

Machine::~Machine() {
    if (g_current == this) g_current = nullptr;
}

void Machine::debugPrint(std::string text) {
    if (debugEcho_) debugEcho_(text);
    debugOutput_.push_back(std::move(text));
}

uint32_t Machine::portIn(uint16_t port, unsigned size) {
    const uint32_t value = ports_.read(port, size);
    log_.record(AccessKind::PortRead, port, value, size);
    return value;
}

void Machine::portOut(uint16_t port, uint32_t value, unsigned size) {
    log_.record(AccessKind::PortWrite, port, value, size);
    ports_.write(port, value, size);
}

uint64_t Machine::msrRead(uint32_t index) {
    const uint64_t value = cpu_.readMsr(index);
    log_.record(AccessKind::MsrRead, index, value, 8);
    return value;
}

void Machine::msrWrite(uint32_t index, uint64_t value) {
    log_.record(AccessKind::MsrWrite, index, value, 8);
    cpu_.writeMsr(index, value);
}

void Machine::portOut(uint16_t port, uint32_t value, unsigned size, const SmiRegisters& registers) {
    // Nested writes (a handler that raises another SMI) see their own registers.
    const SmiRegisters* outer = smiRegisters_;
    smiRegisters_ = &registers;
    portOut(port, value, size);
    smiRegisters_ = outer;
}

CpuidResult Machine::cpuidQuery(uint32_t leaf, uint32_t subleaf) {
    log_.record(AccessKind::Cpuid, leaf, subleaf, 0);
    return cpu_.cpuid(leaf, subleaf);
}

uint8_t* Machine::map(uint64_t physical, uint64_t length) {
    log_.record(AccessKind::Map, physical, 0, static_cast<uint32_t>(length));
    MemoryRegion* region = memory_.find(physical, length ? length : 1);
    if (!region) return nullptr;
    if (region->device) region->device->onMap(physical - region->base, length);
    return region->bytes + (physical - region->base);
}

void Machine::unmap(uint64_t physical, uint64_t length) {
    log_.record(AccessKind::Unmap, physical, 0, static_cast<uint32_t>(length));
    MemoryRegion* region = memory_.find(physical, length ? length : 1);
    if (region && region->device) region->device->onUnmap(physical - region->base, length);
}

}  // namespace board
