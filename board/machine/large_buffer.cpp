/*
 * Hands out uninitialised blocks in whole multiples of 2 MiB, each owned by a pointer whose
 * deleter calls free.
 */
#include "board/machine/large_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace board {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}

void LargeBufferFree::operator()(uint8_t* p) const { std::free(p); }

LargeBuffer AllocateLargeBuffer(size_t size) {
    // aligned_alloc expects a multiple of the alignment: 3 MiB becomes 4 MiB, and zero gets one
    // full unit below.
    const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded ? rounded : kHugePage);
    if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, rounded, MADV_HUGEPAGE);  // advice only: without it the pages are small
#endif
    return LargeBuffer(static_cast<uint8_t*>(p));
}

}  // namespace board
