/*
 * Reads the state byte of two flash areas and picks the one to use. An area counts only if its
 * volume header checks out; between two valid areas the deleted and marked-for-update bits decide,
 * and main wins a tie.
 */
#include "board/firmware/smm/nvram_area_choice.h"

namespace board {

namespace {

constexpr uint32_t kFvSignature = 0x4856465F;  // "_FVH"
constexpr uint8_t kDataValid = 0x04;
constexpr uint8_t kMarkedForUpdate = 0x08;
constexpr uint8_t kDeleted = 0x10;
constexpr uint8_t kHeaderInvalid = 0x20;

uint32_t Le(const FlashChip& chip, uint64_t offset, unsigned width) {
    uint8_t b[4] = {};
    if (!chip.Read(offset, b, width)) return 0;
    uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= uint32_t{b[i]} << (8 * i);
    return v;
}

// A deleted area (0x10) still passes here; bits from 0x20 up do not.
bool Valid(uint8_t state) { return (state & kDataValid) != 0 && state < kHeaderInvalid; }

}  // namespace

uint8_t NvramAreaState(const FlashChip& chip, uint64_t offset) {
    if (Le(chip, offset + 40, 4) != kFvSignature || Le(chip, offset + 48, 2) != 72) {
        return kHeaderInvalid;
    }
    uint64_t headerEnd = 72;
    const uint32_t ext = Le(chip, offset + 52, 2);
    if (ext != 0) {
        if (ext < 72 || ext > 212) return kHeaderInvalid;
        const uint32_t extSize = Le(chip, offset + ext + 16, 4);
        if (extSize < 20 || extSize > 160) return kHeaderInvalid;
        // The file header starts at the next multiple of 8: ext 72 and size 20 end at 92, so it
        // starts at 96 and its state byte is at 119.
        headerEnd = (ext + extSize + 7) & ~uint64_t{7};
    }
    uint8_t stored = 0xFF;
    chip.Read(offset + headerEnd + 23, &stored, 1);
    // Flash bits are cleared to set a state, so a stored 0xF8 means state 0x07. A failed read
    // leaves 0xFF and counts as erased.
    return stored == 0xFF ? kHeaderInvalid : static_cast<uint8_t>(~stored);
}

uint64_t CurrentNvramArea(const FlashChip& chip, uint64_t main, uint64_t backup) {
    if (backup == main) return main;
    const uint8_t a = NvramAreaState(chip, main);
    const uint8_t b = NvramAreaState(chip, backup);
    if (Valid(a) != Valid(b)) return Valid(a) ? main : backup;
    if (!Valid(a)) return main;
    if (b & kDeleted) return main;
    if (a & kDeleted) return backup;
    if (a & kMarkedForUpdate) return (b & kMarkedForUpdate) ? main : backup;
    return main;
}

}  // namespace board
