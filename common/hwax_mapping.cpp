/*
 * Holds at most one physical mapping per object, with a non-null bytes_ marking that there is one
 * to release.
 */
#include "common/hwax_access.h"

namespace hw {

bool Mapping::Map(HwaxPhysAddr physical, uint32_t length) {
    // Released first, so a failed call leaves the object empty.
    Unmap();
    HwaxHandle handle = nullptr;
    void* bytes = MapPhysToLin(physical, length, &handle);
    if (!bytes) return false;
    bytes_ = static_cast<uint8_t*>(bytes);
    handle_ = handle;
    physical_ = physical;
    length_ = length;
    return true;
}

void Mapping::Unmap() {
    if (!bytes_) return;
    UnmapPhysicalMemory(handle_, bytes_);
    bytes_ = nullptr;
    handle_ = nullptr;
    physical_ = 0;
    length_ = 0;
}

}  // namespace hw
