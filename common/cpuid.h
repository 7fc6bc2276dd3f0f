#pragma once
// Running CPUID. On the real machine the instruction runs where the caller runs; in the Linux
// builds the deliverables run against the board model, whose processor the instruction cannot
// reach, so the hwax library of the board model carries one extra function, HWAX_Cpuid, that
// answers from the simulated processor. It is the only import beyond the real library's. The
// Windows test programs, which run the provider's code on the board model under wine, build
// it with BSP_CPUID_THROUGH_HWAX so that it asks the board too; the DLLs run the instruction.
#include <cstdint>

#include "contracts/hwax_api.h"

#if defined(_WIN32) && !defined(BSP_CPUID_THROUGH_HWAX)
#define BSP_CPUID_INSTRUCTION 1
#include <cpuid.h>
#else
extern "C" {
// registers[0..3] = EAX, EBX, ECX, EDX of CPUID(leaf, subleaf).
uint32_t HWAX_CALL HWAX_Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t* registers);
}
#endif

namespace hw {

struct CpuidRegisters {
    uint32_t eax, ebx, ecx, edx;
};

inline CpuidRegisters ExecuteCpuid(uint32_t leaf, uint32_t subleaf) {
    CpuidRegisters r{};
#if defined(BSP_CPUID_INSTRUCTION)
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#else
    uint32_t regs[4] = {};
    HWAX_Cpuid(leaf, subleaf, regs);
    r = {regs[0], regs[1], regs[2], regs[3]};
#endif
    return r;
}

}  // namespace hw
