#include "board/machine/processor.h"

namespace board {

uint64_t Processor::msr(uint32_t index) const {
    auto it = msrs_.find(index);
    return it == msrs_.end() ? 0 : it->second;
}

uint64_t Processor::readMsr(uint32_t index) {
    if (auto h = handlers_.find(index); h != handlers_.end()) return h->second->msrRead(index);
    return msr(index);
}

void Processor::writeMsr(uint32_t index, uint64_t value) {
    if (auto h = handlers_.find(index); h != handlers_.end()) {
        h->second->msrWrite(index, value);
        return;
    }
    msrs_[index] = value;
}

CpuidResult Processor::cpuid(uint32_t leaf, uint32_t subleaf) const {
    auto it = cpuid_.find({leaf, subleaf});
    return it == cpuid_.end() ? CpuidResult{} : it->second;
}

}  // namespace board
