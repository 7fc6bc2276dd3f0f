// The board model's hwax: every call goes to the driver of the current machine. With no
// machine installed, nothing is backed: reads return all ones, mappings and allocations fail.
#include "board/machine/machine.h"
#include "common/cpuid.h"
#include "contracts/hwax_api.h"

// C linkage keeps the names unmangled so they can be bound by name, and default visibility exports
// them even when the build hides symbols.
#define HWAX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Looked up anew on each call rather than cached, so a change of the current machine takes effect
// with the next call.
board::HwaxDriver* Driver() {
    board::Machine* m = board::Machine::Current();
    return m ? &m->Hwax() : nullptr;
}
}  // namespace

HWAX_EXPORT uint32_t HWAX_CALL GetPortVal(uint32_t port, uint32_t* result, uint32_t size) {
    if (board::HwaxDriver* d = Driver()) return d->GetPortVal(port, result, size);
    // All 32 bits are set whatever `size` asks for; the returned 0 is what tells failure from a
    // real reading.
    if (result) *result = 0xFFFFFFFFu;
    return 0;
}

HWAX_EXPORT uint32_t HWAX_CALL SetPortVal(uint32_t port, uint32_t value, uint32_t size) {
    board::HwaxDriver* d = Driver();
    // The && guards the null driver and also reduces the driver's answer to 0 or 1.
    return d && d->SetPortVal(port, value, size);
}

HWAX_EXPORT uint32_t HWAX_CALL SetPortValReg(uint32_t port, uint32_t value, uint32_t size,
                                             HwaxRegisterBlock registers) {
    board::HwaxDriver* d = Driver();
    return d && d->SetPortValReg(port, value, size, registers.value);
}

HWAX_EXPORT void* HWAX_CALL MapPhysToLin(HwaxPhysAddr physical, uint32_t length,
                                         HwaxHandle* handle) {
    board::HwaxDriver* d = Driver();
    // Without a machine `handle` is left unwritten, so a caller must test the returned pointer
    // before using it.
    return d ? d->MapPhysToLin(physical, length, handle) : nullptr;
}

HWAX_EXPORT uint32_t HWAX_CALL UnmapPhysicalMemory(HwaxHandle handle, void* mapped) {
    board::HwaxDriver* d = Driver();
    return d && d->UnmapPhysicalMemory(handle, mapped);
}

HWAX_EXPORT HwaxPhysAddr HWAX_CALL AllocatePhysMemory(uint32_t length, HwaxHandle* handle) {
    board::HwaxDriver* d = Driver();
    // Address 0 means failure here, and `handle` is then not written.
    return d ? static_cast<HwaxPhysAddr>(d->AllocatePhysMemory(length, handle)) : 0;
}

HWAX_EXPORT void HWAX_CALL FreePhysMemory(HwaxHandle handle) {
    if (board::HwaxDriver* d = Driver()) d->FreePhysMemory(handle);
}

HWAX_EXPORT uint32_t HWAX_CALL SEG32_CALLBACK(uint32_t entry, HwaxSeg32Block block) {
    board::HwaxDriver* d = Driver();
    return d && d->Seg32Callback(entry, block.bytes);
}

HWAX_EXPORT uint32_t HWAX_CALL HWAX_ReadMSR(uint32_t index, uint64_t* value) {
    board::HwaxDriver* d = Driver();
    // Unlike GetPortVal, this leaves `value` untouched without a machine, so only the returned 0
    // shows that nothing was read.
    return d && d->ReadMsr(index, value);
}

HWAX_EXPORT uint32_t HWAX_CALL HWAX_WriteMSR(uint32_t index, const uint64_t* value) {
    board::HwaxDriver* d = Driver();
    return d && d->WriteMsr(index, value);
}

HWAX_EXPORT uint32_t HWAX_CALL HWAX_Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t* registers) {
    board::HwaxDriver* d = Driver();
    // `registers` also keeps its former content when no machine is installed.
    return d && d->Cpuid(leaf, subleaf, registers);
}
