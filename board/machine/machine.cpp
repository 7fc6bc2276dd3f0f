#include "board/machine/machine.h"

namespace board {

namespace {
Machine* g_current = nullptr;
}

Machine* Machine::Current() { return g_current; }
void Machine::SetCurrent(Machine* machine) { g_current = machine; }

Machine::~Machine() {
    // Destroying a machine that is not the installed one leaves the current one in place.
    if (g_current == this) g_current = nullptr;
}

void Machine::DebugPrint(std::string text) {
    // The echo has to run first, since the next line moves the text away.
    if (debugEcho_) debugEcho_(text);
    debugOutput_.push_back(std::move(text));
}

uint32_t Machine::PortIn(uint16_t port, unsigned size) {
    // A read is logged after it is done, because the entry holds its value; writes are logged
    // before they take effect.
    const uint32_t value = ports_.Read(port, size);
    log_.GetRecord(AccessKind::kPortRead, port, value, size);
    return value;
}

void Machine::PortOut(uint16_t port, uint32_t value, unsigned size) {
    log_.GetRecord(AccessKind::kPortWrite, port, value, size);
    ports_.Write(port, value, size);
}

uint64_t Machine::MsrRead(uint32_t index) {
    const uint64_t value = cpu_.ReadMsr(index);
    log_.GetRecord(AccessKind::kMsrRead, index, value, 8);
    return value;
}

void Machine::MsrWrite(uint32_t index, uint64_t value) {
    log_.GetRecord(AccessKind::kMsrWrite, index, value, 8);
    cpu_.WriteMsr(index, value);
}

void Machine::PortOut(uint16_t port, uint32_t value, unsigned size, const SmiRegisters& registers) {
    // Nested writes (a handler that raises another SMI) see their own registers.
    const SmiRegisters* outer = smiRegisters_;
    // Borrowed from the caller, so the pointer holds only until the write below returns.
    smiRegisters_ = &registers;
    PortOut(port, value, size);
    smiRegisters_ = outer;
}

CpuidResult Machine::CpuidQuery(uint32_t leaf, uint32_t subleaf) {
    log_.GetRecord(AccessKind::kCpuid, leaf, subleaf, 0);
    return cpu_.Cpuid(leaf, subleaf);
}

uint8_t* Machine::Map(uint64_t physical, uint64_t length) {
    log_.GetRecord(AccessKind::kMap, physical, 0, static_cast<uint32_t>(length));
    MemoryRegion* region = memory_.Find(physical, length ? length : 1);
    if (!region) return nullptr;
    memory_.Reach(physical, length);
    if (region->device) region->device->OnMap(physical - region->base, length);
    return region->bytes + (physical - region->base);
}

void Machine::Unmap(uint64_t physical, uint64_t length) {
    log_.GetRecord(AccessKind::kUnmap, physical, 0, static_cast<uint32_t>(length));
    MemoryRegion* region = memory_.Find(physical, length ? length : 1);
    if (region && region->device) region->device->OnUnmap(physical - region->base, length);
}

}  // namespace board
