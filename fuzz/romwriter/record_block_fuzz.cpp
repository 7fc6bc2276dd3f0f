// Record blocks of a capsule and of the running flash, and DSDT bytes, as outside input: the
// merge must stay inside its 16 KiB blocks and end with the new "SICF" record; the AML scan
// must stay inside the table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "romwriter/handoff.h"
#include "romwriter/record_block.h"

namespace {
constexpr size_t kBlock = 0x4000;

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Heap copies of exactly the block size, so that any overrun is caught.
    std::vector<uint8_t> fresh(kBlock, 0xFF), running(kBlock, 0xFF);
    const size_t half = size / 2;
    std::memcpy(fresh.data(), data, half < kBlock ? half : kBlock);
    std::memcpy(running.data(), data + half, size - half < kBlock ? size - half : kBlock);
    const std::vector<uint8_t> before = fresh;
    if (romwriter::MergeRecordBlock(fresh.data(), running.data())) {
        // Header from the running block; the last record is "SICF".
        if (std::memcmp(fresh.data(), running.data(), 8) != 0) std::abort();
        size_t at = 8, last = 0;
        while (at + 8 <= kBlock && Get32(&fresh[at]) != 0xFFFFFFFF) {
            const uint32_t length = Get32(&fresh[at + 4]);
            if (length > kBlock) std::abort();
            last = at;
            at += 8 + ((length + 3) & ~3u);
            if (at > kBlock) std::abort();
        }
        if (last == 0 || std::memcmp(&fresh[last], "SICF", 4) != 0) std::abort();
    } else if (fresh != before) {
        std::abort();  // no merge leaves the block as it was
    }
    std::vector<uint8_t> table(data, data + size);
    const uint32_t at =
        romwriter::FindAmlNamedDword(table.data(), static_cast<uint32_t>(size), "NQFL");
    if (at != 0xFFFFFFFF && (size < 10 || at > size - 10)) std::abort();
    return 0;
}
