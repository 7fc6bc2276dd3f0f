#include <malloc.h>

#include <new>

#include "board/machine/large_buffer.h"

namespace board {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}

// The Windows C runtime has no aligned_alloc; its aligned blocks have their own free.
void LargeBufferFree::operator()(uint8_t* p) const { _aligned_free(p); }

LargeBuffer AllocateLargeBuffer(size_t size) {
    void* p = _aligned_malloc(size ? size : 1, kHugePage);
    if (p == nullptr) throw std::bad_alloc();
    return LargeBuffer(static_cast<uint8_t*>(p));
}

}  // namespace board
