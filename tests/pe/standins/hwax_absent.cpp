// hwax.dll for the wine host: the hardware-access library of a machine whose kernel driver is
// not loaded. Every call fails and reads give all ones, so the deliverables take their paths
// for missing hardware; what the wine host checks is how they are loaded and called.
#include <cstdint>

#include "contracts/hwax_api.h"

extern "C" {

uint32_t HWAX_CALL GetPortVal(uint32_t, uint32_t* result, uint32_t) {
    if (result != nullptr) *result = 0xFFFFFFFFu;
    return 0;
}
uint32_t HWAX_CALL SetPortVal(uint32_t, uint32_t, uint32_t) { return 0; }
uint32_t HWAX_CALL SetPortValReg(uint32_t, uint32_t, uint32_t, HwaxRegisterBlock) { return 0; }
void* HWAX_CALL MapPhysToLin(HwaxPhysAddr, uint32_t, HwaxHandle* handle) {
    if (handle != nullptr) *handle = nullptr;
    return nullptr;
}
uint32_t HWAX_CALL UnmapPhysicalMemory(HwaxHandle, void*) { return 0; }
HwaxPhysAddr HWAX_CALL AllocatePhysMemory(uint32_t, HwaxHandle* handle) {
    if (handle != nullptr) *handle = nullptr;
    return 0;
}
void HWAX_CALL FreePhysMemory(HwaxHandle) {}
uint32_t HWAX_CALL SEG32_CALLBACK(uint32_t, HwaxSeg32Block) { return 0; }
uint32_t HWAX_CALL HWAX_ReadMSR(uint32_t, uint64_t* value) {
    if (value != nullptr) *value = 0;
    return 0;
}
uint32_t HWAX_CALL HWAX_WriteMSR(uint32_t, const uint64_t*) { return 0; }
}
