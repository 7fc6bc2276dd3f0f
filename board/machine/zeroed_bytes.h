#pragma once
// Zero-filled memory that the system hands out page by page as it is first touched (calloc
// takes large blocks straight from the system and does not clear them again): for RAM and
// device windows of which a command uses a few pages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace board {

struct FreeZeroed {
    void operator()(uint8_t* p) const { std::free(p); }
};
using ZeroedBytes = std::unique_ptr<uint8_t[], FreeZeroed>;

// Throws std::bad_alloc when the memory cannot be had.
inline ZeroedBytes AllocateZeroed(size_t size) {
    auto* p = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
    if (p == nullptr) throw std::bad_alloc();
    return ZeroedBytes(p);
}

}  // namespace board
