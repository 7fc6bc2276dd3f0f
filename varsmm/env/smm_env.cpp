/*
 * Wraps services that may be absent, so callers need not test the pointers: without an allocator
 * the allocation fails with null, and without the free or status service the call does nothing.
 */
#include "varsmm/env/smm_env.h"

namespace varsmm {

void* PoolAllocate(const VARSMM_ENV& env, UINTN size) {
    if (env.SmmAllocatePool == nullptr) return nullptr;
    void* p = nullptr;
    if (EFI_ERROR(env.SmmAllocatePool(EfiRuntimeServicesData, size, &p))) return nullptr;
    return p;
}

void PoolFree(const VARSMM_ENV& env, void* p) {
    if (p != nullptr && env.SmmFreePool != nullptr) env.SmmFreePool(p);
}

void ReportStatus(const VARSMM_ENV& env, UINT32 type, UINT32 value) {
    if (env.StatusCode != nullptr && env.StatusCode->ReportStatusCode != nullptr) {
        env.StatusCode->ReportStatusCode(env.StatusCode, type, value, 0, nullptr, nullptr);
    }
}

}  // namespace varsmm
