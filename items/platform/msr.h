#pragma once
// Model-specific registers through the hardware-access library, as one 64-bit value. Their
// names and fields: contracts/msr.h.
#include <cstdint>

#include "contracts/hwax_api.h"
#include "contracts/msr.h"

namespace hwitems {

namespace msr = contracts::msr;

inline uint64_t ReadMsr(uint32_t index) {
    uint64_t value = 0;
    HWAX_ReadMSR(index, &value);
    return value;
}

inline void WriteMsr(uint32_t index, uint64_t value) { HWAX_WriteMSR(index, &value); }

}  // namespace hwitems
