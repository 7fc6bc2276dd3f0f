#pragma once
// Memory for the board's large byte arrays (the 16 MiB flash array): aligned to 2 MiB and
// offered to the kernel for transparent huge pages, so that first touching it costs a few
// page faults instead of thousands. Where huge pages are not available it is plain memory.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace board {

struct LargeBufferFree {
    void operator()(uint8_t* p) const;
};
using LargeBuffer = std::unique_ptr<uint8_t[], LargeBufferFree>;

// Uninitialised; throws std::bad_alloc when the memory cannot be had.
LargeBuffer AllocateLargeBuffer(size_t size);

}  // namespace board
