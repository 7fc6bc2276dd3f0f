/*
 * Hands out units of one fixed block front to back; single allocations are not returned, only a
 * reset frees them, all at once.
 */
#include "varsmm/cert/cert_pool.h"

#include "varsmm/store/byte_io.h"

namespace varsmm {

void CertPoolReset(CERT_POOL& pool) { pool.UsedUnits = 0; }

void* CertPoolAllocate(CERT_POOL& pool, UINTN size) {
    if (pool.Base == nullptr || size == 0) return nullptr;
    // Rounds up: 129 bytes take two units.
    UINTN units = (size + CERT_POOL_UNIT - 1) / CERT_POOL_UNIT;
    if (units > CERT_POOL_MAX_UNITS || units > CERT_POOL_SIZE / CERT_POOL_UNIT - pool.UsedUnits) {
        return nullptr;
    }
    UINT8* p = pool.Base + pool.UsedUnits * CERT_POOL_UNIT;
    pool.UsedUnits += units;
    SetMem(p, units * CERT_POOL_UNIT, 0);
    return p;
}

}  // namespace varsmm
