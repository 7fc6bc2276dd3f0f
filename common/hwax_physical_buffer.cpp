/*
 * Owns one physically contiguous allocation per object, with a non-zero physical_ marking that it
 * must be freed.
 */
#include "common/hwax_access.h"

namespace hw {

bool PhysicalBuffer::Allocate(uint32_t length) {
    // The old buffer is gone even if the new allocation fails.
    Release();
    HwaxHandle handle = nullptr;
    const HwaxPhysAddr physical = AllocatePhysMemory(length, &handle);
    if (physical == 0) return false;
    handle_ = handle;
    physical_ = physical;
    length_ = length;
    return true;
}

void PhysicalBuffer::Release() {
    if (physical_ == 0) return;
    FreePhysMemory(handle_);
    handle_ = nullptr;
    physical_ = 0;
    length_ = 0;
}

}  // namespace hw
