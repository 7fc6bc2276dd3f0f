/*
 * Brings a capsule image into the flash, or reads the running image back. WriteStage fixes the
 * order of the areas; WriteArea compares one area with the mapped flash and, if it differs, hands
 * it to WriteRange, which erases, writes and verifies block by block. A block that will not verify
 * is noted in g_stage and the run goes on, so the result is decided only after FlashEnd.
 * Validation follows the same path but adds to the block counter, which a real run counts down
 * again.
 */
#include "romwriter/flash_update.h"

#include "romwriter/area_table.h"
#include "romwriter/byte_io.h"
#include "romwriter/exports.h"
#include "romwriter/flash_stats.h"
#include "romwriter/messages.h"
#include "romwriter/phys_buffer.h"
#include "romwriter/plugin_state.h"
#include "romwriter/record_block.h"
#include "romwriter/smi_flash.h"
#include "romwriter/variable_service.h"

namespace romwriter {

namespace {

constexpr uint16_t kPostPort = 0x80;
constexpr uint16_t kCmosIndex = 0x70;
constexpr uint16_t kCmosData = 0x71;
constexpr uint8_t kCmosUpdateMarker = 0x6E;
constexpr uint8_t kUpdateInProgress = 0x5A;
constexpr uint32_t kRetries = 20;
constexpr uint32_t kFvhSignature = Tag("_FVH");

constexpr uint8_t kFtmGuid[16] = {0x1C, 0x59, 0x34, 0x40, 0xEA, 0x48, 0xDC, 0x4C,
                                  0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2};
constexpr VarChar kFtmName[] = {'F', 'T', 'M', 'A', 'c', 't', 'i', 'v', 'e', 'F', 'l', 'a', 'g', 0};

struct Stage {
    uint8_t* image;
    const uint8_t* flash;
    bool failed;
    uint32_t failedOffset;
};
Stage g_stage = {};

// A comparison stops at the first difference; the bytes it looked at are counted.
uint32_t SameLength(const uint8_t* want, const uint8_t* have, uint32_t length) {
    const uint32_t i = static_cast<uint32_t>(FirstDifference(want, have, length));
    g_flashStats.bytesCompared += i < length ? i + 1 : length;
    return i;
}
bool SameAsFlash(const uint8_t* want, const uint8_t* have, uint32_t length) {
    return SameLength(want, have, length) == length;
}

void Post(uint8_t code) { PortWrite8(kPostPort, code); }

void Cmos(uint8_t index, uint8_t value) {
    PortWrite8(kCmosIndex, index);
    PortWrite8(kCmosData, value);
}

uint32_t Blocks(uint32_t length) { return length / kBlockSize + (length % kBlockSize ? 1 : 0); }

// Bytes at the start of a volume's first block that the verify step leaves out: the header,
// its extended header and the first file header.
uint32_t VerifySkip(const uint8_t* block, uint32_t length) {
    // FV_US_MAIN comes here with its signature blanked, so its first block is verified from byte
    // 0.
    if (length < kFvSignatureOffset + 4 || Read32(block + kFvSignatureOffset) != kFvhSignature)
        return 0;
    // A header length of 72 gives 72 + 24 = 96; an extended header whose size field holds 20 makes
    // it 116.
    uint32_t skip = Read16(block + 48) + 24u;
    const uint32_t ext = Read16(block + 52);
    if (ext != 0 && ext + 20 <= length) skip += Read32(block + ext + 16);
    return skip;
}

void NoteFailure(uint32_t offset) {
    // Later failures are ignored, so the message names the first bad block.
    if (g_stage.failed) return;
    g_stage.failed = true;
    g_stage.failedOffset = offset;
}

// `same` leading bytes are known to match the flash already (the area's compare found its
// first difference there): their blocks are skipped as equal without looking at them again.
void WriteRange(uint32_t offset, const uint8_t* data, uint32_t length, uint32_t same = 0) {
    if (Validating()) {
        CountAdd(Blocks(length));
        return;
    }
    for (uint32_t pos = 0; pos < length; pos += kBlockSize) {
        const uint32_t remaining = length - pos;
        const uint32_t m = remaining < kBlockSize ? remaining : kBlockSize;
        const uint8_t* want = data + pos;
        const uint8_t* have = g_stage.flash + offset + pos;
        // Up to 21 attempts: the first with retries at 20, the last with retries at 0.
        for (uint32_t retries = kRetries;; --retries) {
            // With same = 10000 and 4096-byte blocks, the blocks ending at 4096 and 8192 are
            // skipped unseen and the one ending at 12288 is compared. After a failed attempt the
            // flash has changed, so the shortcut holds for the first pass only.
            const bool knownSame = retries == kRetries && pos + m <= same;
            // The last block of a range never meets the first condition and is written even when
            // it is equal.
            if (remaining > kBlockSize && (knownSame || SameAsFlash(want, have, m))) {
                CountSub(1);
                Seg32Call();
                break;
            }
            FlashErase(offset + pos, m);
            FlashWrite(offset + pos, m, want);
            const uint32_t skip = pos == 0 ? VerifySkip(want, m) : 0;
            // The order of the tests matters: with skip beyond m, m - skip would wrap to a huge
            // length.
            if (skip >= m || SameAsFlash(have + skip, want + skip, m - skip)) break;
            if (retries == 0) {
                NoteFailure(offset + pos);
                break;
            }
            // FlashWrite has counted this block down already; adding one back keeps a block's net
            // cost at one however often it is retried.
            CountAdd(1);
        }
    }
}

void WriteArea(const char* name) {
    const FlashArea* area = FindArea(name);
    if (!area) return;
    if (Validating()) {
        CountAdd(Blocks(area->size));
        return;
    }
    const uint8_t* want = g_stage.image + area->offset;
    const uint32_t same = SameLength(want, g_stage.flash + area->offset, area->size);
    if (same == area->size) {
        // An equal area still counts down all the blocks that validation added for it.
        for (uint32_t i = 0; i < Blocks(area->size); ++i) {
            Seg32Call();
            CountSub(1);
        }
        Seg32Call();
        return;
    }
    WriteRange(area->offset, want, area->size, same);
}

void EraseArea(const char* name) {
    const FlashArea* area = FindArea(name);
    if (!area) return;
    for (uint32_t pos = 0; pos < area->size; pos += kBlockSize) {
        const uint32_t left = area->size - pos;
        FlashErase(area->offset + pos, left < kBlockSize ? left : kBlockSize);
    }
}

void SetFtmActiveFlag() {
    if (!OpenVariableInterface()) return;
    const uint8_t one = 1;
    SetVariable(kFtmName, kFtmGuid, 7, 1, &one);
    CloseVariableInterface();
}

}  // namespace

FlashStats g_flashStats = {};

uint32_t WriteStage(uint8_t* image) {
    g_stage = Stage{image, FlashWindow(), false, 0};
    const bool validating = Validating();
    const uint32_t userMain = FindArea("FV_US_MAIN")->offset;
    uint8_t* signature = image + userMain + kFvSignatureOffset;

    SetMessage(msg::kOutdated);
    Post(0xF0);
    FlashBegin();
    if (HasFlag(kFlagClearNv)) SendClearNv();
    if (!HasFlag(kFlagPartial)) {
        EraseArea("NVRAM");
        EraseArea("NVRAM_BACKUP");
    }
    // Has to run before FV_US_MAIN is written, because the running block is read from the flash
    // that this write replaces.
    if (!validating && !HasFlag(kFlagUserMain)) CarryBsaBlock(image, g_stage.flash);
    Cmos(kCmosUpdateMarker, kUpdateInProgress);

    const bool userMainWritten = !HasFlag(kFlagPartial) || HasFlag(kFlagUserMain);
    if (userMainWritten) {
        Post(0xFE);
        // The area goes to flash without its signature, so that an interrupted update leaves
        // a volume the firmware will not boot from; the signature is written last.
        uint8_t saved[4];
        CopyBytes(saved, signature, 4);
        if (!validating) Write32(signature, 0xFFFFFFFF);
        // If the flash still has a signature, the compare ends there at the latest, so the first
        // block is rewritten and the old signature disappears.
        WriteArea("FV_US_MAIN");
        // Restored at once, because signature points into the image and the final write below
        // takes its bytes from there.
        CopyBytes(signature, saved, 4);
    }
    if (!HasFlag(kFlagPartial)) {
        Post(0xF1);
        WriteArea("FV_BB");
        Post(0xF2);
        WriteArea("FV_FSP_S");
        WriteArea("FV_FSP_M");
        WriteArea("FV_FSP_T");
        Post(0xF3);
        WriteArea("FV_BB_AFTER_MEMORY_WRAPPER");
        Post(0xF4);
        WriteArea("FV_DATA");
        Post(0xF5);
        WriteArea("FV_US_MR_ROM");
        Post(0xF8);
        WriteArea("FV_MAIN");
    }
    // The merge also runs in validation, since its result decides whether these blocks are
    // counted.
    if (!HasFlag(kFlagWholeBackup) &&
        MergeRecordBlock(image + kRecordBlockOffset, g_stage.flash + kRecordBlockOffset)) {
        Post(0xE1);
        // FlashWrite passes this value with each request, so it is cleared again once the record
        // block is done.
        SetRequestFlags(0x80000000);
        WriteRange(kRecordBlockOffset, image + kRecordBlockOffset, kRecordBlockSize);
        SetRequestFlags(0);
    }
    if (HasFlag(kFlagWholeBackup)) {
        Post(0xE2);
        WriteArea("FV_BACKUP");
    }
    if (!HasFlag(kFlagPartial)) {
        Post(0xF9);
        WriteArea("FV_RESERVED");
    }
    if (!HasFlag(kFlagPartial) || HasFlag(kFlagClearNv)) {
        Post(0xFA);
        WriteArea("NVRAM_BACKUP");
        Post(0xFB);
        WriteArea("NVRAM");
    }
    if (userMainWritten) {
        Post(0xFC);
        // No erase is needed, as the area write left these four bytes at 0xFF.
        FlashWrite(userMain + kFvSignatureOffset, 4, signature);
        if (!validating &&
            !SameAsFlash(g_stage.flash + userMain + kFvSignatureOffset, signature, 4))
            NoteFailure(userMain + kFvSignatureOffset);
    }
    if (!validating) QUOR_block_count = 0;
    FlashEnd();
    Post(0xFF);
    Cmos(kCmosUpdateMarker, 0);

    if (g_stage.failed) {
        // The flash no longer holds the capsule's image; the host must not report success.
        SetMessageHex(msg::kVerifyPrefix, g_stage.failedOffset, msg::kVerifySuffix);
        return kFlashVerifyFailed;
    }
    SetMessage(msg::kUpdateDone);
    if (!validating && HasFlag(kFlagFtmActive)) SetFtmActiveFlag();
    return kOk;
}

uint32_t ReadBackImage(uint8_t* buffer, uint32_t* length) {
    const uint32_t opened = OpenFlashContext();
    if (opened != kOk) return opened;
    const FlashArea* me = FindArea("ME");
    const uint32_t from = me->offset + me->size;
    // Bytes below the end of ME are left as they are in buffer, which must have room for
    // kFlashSize bytes.
    CopyBytes(buffer + from, FlashWindow() + from, kFlashSize - from);
    *length = kFlashSize;
    CloseFlashContext();
    SetMessage(msg::kReadDone);
    return kOk;
}

}  // namespace romwriter
