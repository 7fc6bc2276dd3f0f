/*
 * MSR reads and writes go to the handler attached to the index, if there is one, and otherwise to
 * a plain map. A write taken by a handler leaves that map alone, so Msr() still returns the older
 * plain value.
 */
#include "board/machine/processor.h"

namespace board {

uint64_t Processor::Msr(uint32_t index) const {
    auto it = msrs_.find(index);
    return it == msrs_.end() ? 0 : it->second;
}

uint64_t Processor::ReadMsr(uint32_t index) {
    if (auto h = handlers_.find(index); h != handlers_.end()) return h->second->MsrRead(index);
    return Msr(index);
}

void Processor::WriteMsr(uint32_t index, uint64_t value) {
    if (auto h = handlers_.find(index); h != handlers_.end()) {
        h->second->MsrWrite(index, value);
        return;
    }
    msrs_[index] = value;
}

CpuidResult Processor::Cpuid(uint32_t leaf, uint32_t subleaf) const {
    auto it = cpuid_.find({leaf, subleaf});
    return it == cpuid_.end() ? CpuidResult{} : it->second;
}

}  // namespace board
