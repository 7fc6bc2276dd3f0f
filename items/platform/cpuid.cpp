/*
 * Runs CPUID and hands out the four registers, skipping those the caller passed as null; the core
 * count is derived from subleaves 0 and 1 of leaf 0x0B.
 */
#include "common/cpuid.h"

#include "items/platform/hardware_access.h"

namespace hwitems {

namespace {
void Store(uint32_t* out, uint32_t value) {
    if (out) *out = value;
}
}  // namespace

uint32_t CpuidQueryIndexed(uint32_t leaf, uint32_t subleaf, uint32_t* eax, uint32_t* ebx,
                           uint32_t* ecx, uint32_t* edx) {
    const hw::CpuidRegisters r = hw::ExecuteCpuid(leaf, subleaf);
    Store(eax, r.eax);
    Store(ebx, r.ebx);
    Store(ecx, r.ecx);
    Store(edx, r.edx);
    return leaf;
}

uint32_t CpuidQuery(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx) {
    // Some leaves select their data by ECX, so the subleaf is fixed at 0.
    CpuidQueryIndexed(leaf, 0, eax, ebx, ecx, edx);
    return 1;
}

uint32_t TopologyCoreCount() {
    uint32_t threadLevel = 0, coreLevel = 0;
    CpuidQueryIndexed(0x0B, 0, nullptr, &threadLevel, nullptr, nullptr);
    CpuidQueryIndexed(0x0B, 1, nullptr, &coreLevel, nullptr, nullptr);
    // For example, 2 threads per core and 16 at core level give 8.
    const uint32_t perCore = threadLevel & 0xFF;
    // A processor without the topology leaf reports 0 threads per core.
    return perCore ? (coreLevel & 0xFF) / perCore : 0;
}

}  // namespace hwitems
