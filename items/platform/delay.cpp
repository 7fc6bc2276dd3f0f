#include "contracts/kernel32_api.h"
#include "items/platform/hardware_access.h"

namespace hwitems {

void DelayMs(uint32_t milliseconds) {
    // Unsigned difference: correct across the wrap of the 32-bit counter.
    const uint32_t start = GetTickCount();
    while (GetTickCount() - start <= milliseconds) {
    }
}

}  // namespace hwitems
