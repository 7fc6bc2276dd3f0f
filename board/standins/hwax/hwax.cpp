// The board model's hwax: every call goes to the driver of the current machine. With no
// machine installed, nothing is backed: reads return all ones, mappings and allocations fail.
#include "board/machine/machine.h"
#include "common/cpuid.h"
#include "contracts/hwax_api.h"

#define HWAX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
board::HwaxDriver* driver() {
    board::Machine* m = board::Machine::current();
    return m ? &m->hwax() : nullptr;
}
}  // namespace

HWAX_EXPORT uint32_t HWAX_CALL GetPortVal(uint32_t port, uint32_t* result, uint32_t size) {
    if (board::HwaxDriver* d = driver()) return d->getPortVal(port, result, size);
    if (result) *result = 0xFFFFFFFFu;
    return 0;
}

HWAX_EXPORT uint32_t HWAX_CALL SetPortVal(uint32_t port, uint32_t value, uint32_t size) {
    board::HwaxDriver* d = driver();
    return d && d->setPortVal(port, value, size);
}

HWAX_EXPORT uint32_t HWAX_CALL SetPortValReg(uint32_t port, uint32_t value, uint32_t size,
                                             HwaxRegisterBlock registers) {
    board::HwaxDriver* d = driver();
    return d && d->setPortValReg(port, value, size, registers.value);
}

HWAX_EXPORT void* HWAX_CALL MapPhysToLin(HwaxPhysAddr physical, uint32_t length,
                                         HwaxHandle* handle) {
    board::HwaxDriver* d = driver();
    return d ? d->mapPhysToLin(physical, length, handle) : nullptr;
}

HWAX_EXPORT uint32_t HWAX_CALL UnmapPhysicalMemory(HwaxHandle handle, void* mapped) {
    board::HwaxDriver* d = driver();
    return d && d->unmapPhysicalMemory(handle, mapped);
}

HWAX_EXPORT HwaxPhysAddr HWAX_CALL AllocatePhysMemory(uint32_t length, HwaxHandle* handle) {
    board::HwaxDriver* d = driver();
    return d ? static_cast<HwaxPhysAddr>(d->allocatePhysMemory(length, handle)) : 0;
}

HWAX_EXPORT void HWAX_CALL FreePhysMemory(HwaxHandle handle) {
    if (board::HwaxDriver* d = driver()) d->freePhysMemory(handle);
}

HWAX_EXPORT uint32_t HWAX_CALL SEG32_CALLBACK(uint32_t entry, HwaxSeg32Block block) {
    board::HwaxDriver* d = driver();
    return d && d->seg32Callback(entry, block.bytes);
}

HWAX_EXPORT uint32_t HWAX_CALL HWAX_ReadMSR(uint32_t index, uint64_t* value) {
    board::HwaxDriver* d = driver();
    return d && d->readMsr(index, value);
}

HWAX_EXPORT uint32_t HWAX_CALL HWAX_WriteMSR(uint32_t index, const uint64_t* value) {
    board::HwaxDriver* d = driver();
    return d && d->writeMsr(index, value);
}

HWAX_EXPORT uint32_t HWAX_CALL HWAX_Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t* registers) {
    board::HwaxDriver* d = driver();
    return d && d->cpuid(leaf, subleaf, registers);
}
