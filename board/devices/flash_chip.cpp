/*
 * Keeps a NOR flash array in memory, where a program can only clear bits and an erase sets a whole
 * block to 0xFF. Both take the same path: range check, armed failure, power check, saving the old
 * bytes for a watcher, the change, then a record for the backing file. The old bytes must be saved
 * before the change and a program recorded after it, since both copy from the live array.
 * Out-of-range requests are not logged; failed and dropped ones are logged as not applied.
 */
#include "board/devices/flash_chip.h"

#include <cstring>

namespace board {

FlashChip::FlashChip() : FlashChip(Unfilled{}) { std::memset(bytes_, 0xFF, size_); }

FlashChip::FlashChip(Unfilled)
    : storage_(std::make_unique<MappedBytes>(kDefaultSize)),
      bytes_(storage_->Data()),
      size_(kDefaultSize) {}

bool FlashChip::BackByFile(int fd, std::string& error) {
    if (!storage_) {
        error = "the flash array is not the chip's own";
        return false;
    }
    if (!storage_->MapFile(fd, error)) return false;
    changes_.clear();
    changeBytes_ = 0;
    changesLost_ = false;
    return true;
}

// A whole update programs the chip once and erases it once: more than that is not kept.
constexpr uint64_t kMostChangeBytes = uint64_t{2} * FlashChip::kDefaultSize;

void FlashChip::Record(uint64_t offset, uint64_t length, bool erase) {
    if (!storage_ || !storage_->HasFile() || changesLost_ || length == 0) return;
    // Only programs count towards the limit, because an erase is kept as a fill value without a
    // copy of its bytes.
    changeBytes_ += erase ? 0 : length;
    if (changeBytes_ > kMostChangeBytes) {
        changesLost_ = true;
        changes_.clear();
        changes_.shrink_to_fit();
        return;
    }
    ArrayChange c;
    c.offset = offset;
    c.length = length;
    if (erase) {
        c.fill = 0xFF;
    } else {
        c.bytes.assign(bytes_ + offset, bytes_ + offset + length);
    }
    changes_.push_back(std::move(c));
}

MappedBytes::CatchUp FlashChip::UpdateBackingFile(int fd, std::string& error) {
    if (!storage_ || changesLost_) return MappedBytes::CatchUp::kNotExplained;
    const MappedBytes::CatchUp result = storage_->WriteChanges(fd, changes_, error);
    // After any other result the list stays, so the same changes can be offered again.
    if (result == MappedBytes::CatchUp::kDone) {
        changes_.clear();
        changeBytes_ = 0;
    }
    return result;
}

FlashChip::FlashChip(uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

void FlashChip::WatchChanges() {
    watching_ = true;
    watchSlot_.assign((size_ + kBlockSize - 1) / kBlockSize, kNoSlot);
    watchBytes_.clear();
}

void FlashChip::KeepFirstBytes(uint64_t offset, uint64_t length) {
    if (!watching_ || length == 0) return;
    // The last block comes from the last byte touched: offset 4090 with length 10 ends at 4099 and
    // so covers blocks 0 and 1. A length of 0 would spoil this sum, hence the early return.
    for (uint64_t b = offset / kBlockSize; b <= (offset + length - 1) / kBlockSize; ++b) {
        if (watchSlot_[b] != kNoSlot) continue;
        watchSlot_[b] = static_cast<uint32_t>(watchBytes_.size() / kBlockSize);
        const uint8_t* first = bytes_ + b * kBlockSize;
        watchBytes_.insert(watchBytes_.end(), first, first + BlockLength(b * kBlockSize));
        // Pads a short last block to a full slot, so that the buffer's size still gives the next
        // slot number.
        watchBytes_.resize(size_t{watchSlot_[b] + 1} * kBlockSize);
    }
}

std::vector<uint64_t> FlashChip::ChangedBlocks() {
    std::vector<uint64_t> changed;
    for (size_t b = 0; b < watchSlot_.size(); ++b) {
        if (watchSlot_[b] == kNoSlot) continue;
        const uint64_t block = uint64_t{b} * kBlockSize;
        // Compares contents, so a block erased and then programmed back to its old bytes is not
        // listed.
        if (std::memcmp(watchBytes_.data() + size_t{watchSlot_[b]} * kBlockSize, bytes_ + block,
                        BlockLength(block)) != 0)
            changed.push_back(block);
    }
    watching_ = false;
    watchSlot_ = {};
    watchBytes_ = {};
    return changed;
}

void FlashChip::ClearFaults() {
    failProgramIn_ = failEraseIn_ = cutIn_ = 0;
    cutArmed_ = powerLost_ = tearArmed_ = false;
}

// Fires once: armed with 3 it gives false, false, true, and then stays disarmed at 0.
bool FlashChip::Due(uint64_t& counter) {
    if (counter == 0) return false;
    return --counter == 0;
}

bool FlashChip::Powered() {
    if (powerLost_) return false;
    if (cutArmed_) {
        // With a cut after 2, two operations pass and take cutIn_ to 0; the third finds 0 and
        // loses the power until ClearFaults.
        if (cutIn_ == 0) {
            powerLost_ = true;
            return false;
        }
        --cutIn_;
    }
    return true;
}

bool FlashChip::Read(uint64_t offset, void* out, size_t length) const {
    if (!InRange(offset, length)) return false;
    std::memcpy(out, bytes_ + offset, length);
    return true;
}

bool FlashChip::Program(uint64_t offset, const void* in, size_t length) {
    if (!InRange(offset, length)) return false;
    FlashOperation op{FlashOperation::kProgram, offset, length, false};
    if (Due(failProgramIn_)) {
        log_.push_back(op);
        return false;
    }
    const auto* src = static_cast<const uint8_t*>(in);
    // Must be worked out before Powered(), which sets powerLost_ on this very operation. Later
    // programs find it set and are dropped without a tear.
    const bool cutHere = cutArmed_ && !powerLost_ && cutIn_ == 0;
    if (Powered()) {
        KeepFirstBytes(offset, length);
        for (size_t i = 0; i < length; ++i) bytes_[offset + i] &= src[i];
        Record(offset, length, false);
        op.applied = true;
        ++operations_;
        bytesProgrammed_ += length;
    } else if (cutHere && tearArmed_ && length > 0) {
        KeepFirstBytes(offset, length);
        ProgramTorn(offset, src, length);
        Record(offset, length, false);
    }
    log_.push_back(op);
    return true;  // after a power cut nobody is left to see a failure
}

void FlashChip::ProgramTorn(uint64_t offset, const uint8_t* src, size_t length) {
    // Leaves at least one byte to tear: 10 bytes asked of a 4-byte program give a prefix of 3. The
    // length must not be 0.
    const size_t prefix = tear_.bytes < length ? static_cast<size_t>(tear_.bytes) : length - 1;
    for (size_t i = 0; i < prefix; ++i) bytes_[offset + i] &= src[i];
    // Bits outside the mask become 1 and so keep their state: source 0x00 with mask 0x0F turns
    // 0xFF into 0xF0.
    bytes_[offset + prefix] &= static_cast<uint8_t>(src[prefix] | ~tear_.bitMask);
}

bool FlashChip::EraseBlock(uint64_t offset) {
    if (offset >= size_) return false;
    const uint64_t block = offset - offset % kBlockSize;
    const uint64_t length = BlockLength(block);
    FlashOperation op{FlashOperation::kErase, block, length, false};
    if (Due(failEraseIn_)) {
        log_.push_back(op);
        return false;
    }
    // An erase that the cut falls on is dropped whole, even in torn mode, and still returns true.
    if (Powered()) {
        KeepFirstBytes(block, length);
        std::memset(bytes_ + block, 0xFF, length);
        Record(block, length, true);
        op.applied = true;
        ++operations_;
        ++blocksErased_;
    }
    log_.push_back(op);
    return true;
}

}  // namespace board
