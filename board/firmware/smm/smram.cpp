#include "board/firmware/smm/smram.h"

#include <cstring>

#include "board/pe/page_memory.h"

namespace board {

// Whole pages from the platform, so that loaded images can set the protection of their own.
Smram::Smram(size_t size) : size_(size) { base_ = pe::AllocatePages(size); }

Smram::~Smram() { pe::FreePages(base_, size_); }

size_t Smram::LiveBytes() const {
    size_t total = 0;
    for (auto& [offset, length] : used_) total += length;
    return total;
}

void* Smram::Allocate(size_t size, size_t alignment) {
    if (size == 0) size = 1;
    size = (size + 7) & ~size_t{7};
    if (limit_ != 0 && LiveBytes() + size > limit_) return nullptr;
    size_t candidate = 0;
    for (auto& [offset, length] : used_) {
        candidate = (candidate + alignment - 1) & ~(alignment - 1);
        if (candidate + size <= offset) break;
        candidate = offset + length;
    }
    candidate = (candidate + alignment - 1) & ~(alignment - 1);
    auto next = used_.lower_bound(candidate);
    if (candidate + size > size_ || (next != used_.end() && candidate + size > next->first)) {
        return nullptr;
    }
    used_[candidate] = size;
    // SMRAM holds whatever was there before: 0xCC where nothing was handed out yet, filled as
    // far as the allocations reach, so that untouched SMRAM costs no memory.
    if (candidate + size > filledTo_) {
        std::memset(base_ + filledTo_, 0xCC, candidate + size - filledTo_);
        filledTo_ = candidate + size;
    }
    return base_ + candidate;
}

bool Smram::Free(void* p) {
    auto* b = static_cast<uint8_t*>(p);
    if (b < base_ || b >= base_ + size_) return false;
    return used_.erase(static_cast<size_t>(b - base_)) == 1;
}

bool Smram::Overlaps(const void* p, size_t length) const {
    auto a = reinterpret_cast<uintptr_t>(p);
    auto lo = reinterpret_cast<uintptr_t>(base_);
    if (length == 0) return a >= lo && a < lo + size_;
    if (a + length < a) return true;  // wraps: refuse
    return a < lo + size_ && a + length > lo;
}

bool Smram::Contains(const void* p, size_t length) const {
    auto a = reinterpret_cast<uintptr_t>(p);
    auto lo = reinterpret_cast<uintptr_t>(base_);
    return a >= lo && length <= size_ && a - lo <= size_ - length;
}

}  // namespace board
