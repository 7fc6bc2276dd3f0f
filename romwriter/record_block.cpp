/*
 * Carries data of the running firmware into a new image before it is written. MergeRecordBlock
 * collects the records in g_scratch and copies the result over the new block only when everything
 * fits; CarryBsaBlock overwrites the data of one tagged block directly. Both check sizes before
 * they change the image.
 */
#include "romwriter/record_block.h"

#include "romwriter/area_table.h"
#include "romwriter/byte_io.h"

namespace romwriter {

namespace {

constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kEndTag = 0xFFFFFFFF;
constexpr uint32_t kSicf = Tag("SICF");
constexpr uint32_t kBsa = Tag("BSA_");

uint8_t g_scratch[kRecordBlockSize];

// Walks the records of a block; visit(offset, size) gets each whole record. A record that
// would run past the end of the block ends the list like the end tag does.
template <typename Visit>
void ForEachRecord(const uint8_t* block, Visit visit) {
    uint32_t at = kHeaderBytes;
    while (at + 8 <= kRecordBlockSize) {
        const uint32_t tag = Read32(block + at);
        if (tag == kEndTag) return;
        const uint32_t length = Read32(block + at + 4);
        // Checked before the rounding, where a length of 0xFFFFFFFF plus 3 would wrap to 2 and
        // pass as a tiny record.
        if (length > kRecordBlockSize) return;
        // Data is padded to four bytes: a length of 5 takes 8 + 8 = 16 bytes.
        const uint32_t size = 8 + ((length + 3) & ~3u);
        if (size > kRecordBlockSize - at) return;
        if (!visit(at, size, tag)) return;
        at += size;
    }
}

// Offset of "BSA_" inside the area with its whole data, or kEndTag.
uint32_t FindBsa(const uint8_t* area, uint32_t areaSize, uint32_t* length) {
    for (uint32_t p = 0; p + 8 <= areaSize; ++p) {
        if (Read32(area + p) != kBsa) continue;
        *length = Read32(area + p + 4);
        // The first tag found decides, even if its data overruns the area; the loop bound keeps
        // the subtraction from wrapping.
        return *length <= areaSize - p - 8 ? p : kEndTag;
    }
    return kEndTag;
}

}  // namespace

bool MergeRecordBlock(uint8_t* newBlock, const uint8_t* runningBlock) {
    uint32_t sicfAt = 0, sicfSize = 0;
    ForEachRecord(newBlock, [&](uint32_t at, uint32_t size, uint32_t tag) {
        if (tag != kSicf) return true;
        sicfAt = at;
        sicfSize = size;
        return false;
    });
    if (sicfSize == 0) return false;

    // The 0xFF filling also serves as the end tag behind the last merged record.
    FillBytes(g_scratch, 0xFF, kRecordBlockSize);
    CopyBytes(g_scratch, runningBlock, kHeaderBytes);
    uint32_t used = kHeaderBytes;
    bool fits = true;
    ForEachRecord(runningBlock, [&](uint32_t at, uint32_t size, uint32_t tag) {
        if (tag == kSicf) return true;
        // The assignment clears fits and, being false, also stops the walk.
        if (size > kRecordBlockSize - used) return fits = false;
        CopyBytes(g_scratch + used, runningBlock + at, size);
        used += size;
        return true;
    });
    if (!fits || sicfSize > kRecordBlockSize - used) return false;
    CopyBytes(g_scratch + used, newBlock + sicfAt, sicfSize);
    // The new block's own SICF record was read just above, so it may be overwritten only now.
    CopyBytes(newBlock, g_scratch, kRecordBlockSize);
    return true;
}

bool CarryBsaBlock(uint8_t* newImage, const uint8_t* runningImage) {
    const FlashArea* area = FindArea("FV_US_MAIN");
    if (!area) return false;
    uint32_t oldLength = 0, newLength = 0;
    const uint32_t oldAt = FindBsa(runningImage + area->offset, area->size, &oldLength);
    if (oldAt == kEndTag) return false;
    const uint32_t newAt = FindBsa(newImage + area->offset, area->size, &newLength);
    // Equal lengths let the data be replaced in place without moving anything behind it; the + 8
    // below steps over tag and length.
    if (newAt == kEndTag || newLength != oldLength) return false;
    CopyBytes(newImage + area->offset + newAt + 8, runningImage + area->offset + oldAt + 8,
              oldLength);
    return true;
}

}  // namespace romwriter
