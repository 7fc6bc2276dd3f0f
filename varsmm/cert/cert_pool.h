#pragma once
// The certificate check's own allocator: one SMRAM block reserved at start, handed out in
// 128-byte units and emptied before and after every certificate.
#include "uefi/efi_types.h"

namespace varsmm {

inline constexpr UINTN CERT_POOL_SIZE = 0x10000;
inline constexpr UINTN CERT_POOL_UNIT = 128;
inline constexpr UINTN CERT_POOL_MAX_UNITS = 255;  // per allocation

struct CERT_POOL {
    UINT8* Base;  // CERT_POOL_SIZE bytes, or null when the reservation failed
    UINTN UsedUnits;
};

void CertPoolReset(CERT_POOL& pool);
// Zeroed memory of at least size bytes, or null when the pool cannot serve it.
void* CertPoolAllocate(CERT_POOL& pool, UINTN size);

}  // namespace varsmm
