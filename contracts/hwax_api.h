#pragma once
// Imports from the hardware-access library hwax. The library is outside this system; these
// declarations are our own, written from what the deliverables expect of it. On Windows the
// functions take their arguments on the stack; on Linux the default convention does.
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define HWAX_CALL __stdcall
#else
#define HWAX_CALL
#endif

extern "C" {

// Physical addresses are 32-bit in the 32-bit builds and 64-bit in the 64-bit plug-in.
using HwaxPhysAddr = uintptr_t;
using HwaxHandle = void*;

// The seven register values of SetPortValReg, numbered 0..6 in the order they are passed.
struct HwaxRegisterBlock {
    uint32_t value[7];
};

// The 17-byte parameter block of SEG32_CALLBACK, passed by value.
struct __attribute__((packed)) HwaxSeg32Block {
    uint8_t bytes[17];
};

uint32_t HWAX_CALL GetPortVal(uint32_t port, uint32_t* result, uint32_t size);
uint32_t HWAX_CALL SetPortVal(uint32_t port, uint32_t value, uint32_t size);
uint32_t HWAX_CALL SetPortValReg(uint32_t port, uint32_t value, uint32_t size, HwaxRegisterBlock registers);
void* HWAX_CALL MapPhysToLin(HwaxPhysAddr physical, uint32_t length, HwaxHandle* handle);
uint32_t HWAX_CALL UnmapPhysicalMemory(HwaxHandle handle, void* mapped);
HwaxPhysAddr HWAX_CALL AllocatePhysMemory(uint32_t length, HwaxHandle* handle);
void HWAX_CALL FreePhysMemory(HwaxHandle handle);
uint32_t HWAX_CALL SEG32_CALLBACK(uint32_t entry, HwaxSeg32Block block);
uint32_t HWAX_CALL HWAX_ReadMSR(uint32_t index, uint64_t* value);
uint32_t HWAX_CALL HWAX_WriteMSR(uint32_t index, const uint64_t* value);
}
