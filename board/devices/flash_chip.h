#pragma once
// The board's SPI flash chip: 16 MiB (or any byte image handed in), erased state 0xFF, 4 KiB
// erase blocks, programming that only clears bits. Every program and erase is logged and can
// be made to fail; a power cut after N operations drops everything that follows, so the chip
// keeps exactly what was programmed before the cut. In torn mode the cut falls inside the next
// program instead, as on real NOR flash: a prefix of its bytes is programmed and the byte being
// programmed has only some of its bits cleared. The bytes are exposed for the board's
// memory-mapped read window.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/machine/mapped_bytes.h"

namespace board {

struct FlashOperation {
    enum Kind : uint8_t { kProgram, kErase };
    Kind kind;
    uint64_t offset;
    uint64_t length;
    bool applied;  // false when failed or after a power cut
};

class FlashChip {
  public:
    static constexpr size_t kDefaultSize = 16u << 20;
    static constexpr size_t kBlockSize = 4096;
    static constexpr uint64_t kWindowBase = 0xFF000000;  // where the board maps the chip

    FlashChip();                             // 16 MiB, erased
    FlashChip(uint8_t* bytes, size_t size);  // over an existing image (not owned)
    // 16 MiB whose content is set before first use: by loading an image into bytes() or by
    // backFile(); spares the erase a chip that is filled at once would do for nothing.
    struct Unfilled {};
    explicit FlashChip(Unfilled);

    uint8_t* GetBytes() { return bytes_; }
    const uint8_t* GetBytes() const { return bytes_; }
    size_t Size() const { return size_; }

    // Takes the array's content from the open file `fd` (of size() bytes) without reading it:
    // pages come from the file as they are touched, changes stay in memory. Only for a chip
    // that owns its array; false with a message when the file cannot be mapped.
    bool BackByFile(int fd, std::string& error);
    // True when the array holds exactly the bytes of the file it was last backed by.
    bool MatchesBackingFile() const { return storage_ && storage_->MatchesFile(); }
    // Brings that file up to date with the programs and erases made since it was mapped or
    // last brought up to date, in their order, as the chip made them (see
    // MappedBytes::WriteChanges); `fd` is the file opened for writing. kNotExplained, with
    // nothing written, when the array was changed otherwise too (the file must then be
    // replaced whole).
    MappedBytes::CatchUp UpdateBackingFile(int fd, std::string& error);

    bool Read(uint64_t offset, void* out, size_t length) const;
    // One program operation: clears the bits that are 0 in the source.
    bool Program(uint64_t offset, const void* in, size_t length);
    // One erase operation of the block that contains offset.
    bool EraseBlock(uint64_t offset);

    // Faults, counted from the moment they are armed; n = 1 is the next operation.
    void FailProgramAt(uint64_t n) { failProgramIn_ = n; }
    void FailEraseAt(uint64_t n) { failEraseIn_ = n; }
    void CutPowerAfter(uint64_t n) { cutIn_ = n, cutArmed_ = true; }
    // Torn mode for the armed cut: when the operation the cut falls on is a program, its first
    // `bytes` bytes are programmed (at most all but one) and of the byte after them only the
    // bits in `bitMask` are cleared where the source clears them.
    struct Tear {
        uint64_t bytes = 0;
        uint8_t bitMask = 0;
    };
    void TearCutProgram(Tear tear) { tear_ = tear, tearArmed_ = true; }
    void ClearFaults();
    bool PowerLost() const { return powerLost_; }

    // From WatchChanges on, each 4 KiB block keeps the bytes it held before the first program
    // or erase that reaches it, so that the blocks a run of operations really changed can be
    // told afterwards without a copy of the whole array. ChangedBlocks gives the offsets of the
    // blocks whose bytes now differ from those, in ascending order, and stops watching.
    void WatchChanges();
    std::vector<uint64_t> ChangedBlocks();

    const std::vector<FlashOperation>& GetLog() const { return log_; }
    void ClearLog() { log_.clear(); }
    uint64_t Operations() const { return operations_; }  // applied programs and erases
    uint64_t BytesProgrammed() const { return bytesProgrammed_; }
    uint64_t BlocksErased() const { return blocksErased_; }
    void ResetCounters() { operations_ = bytesProgrammed_ = blocksErased_ = 0; }

  private:
    bool InRange(uint64_t offset, uint64_t length) const {
        return length <= size_ && offset <= size_ - length;
    }
    // True when the operation may change the array (no power cut yet).
    bool Powered();
    static bool Due(uint64_t& counter);

    // Keeps what an operation left in [offset, offset + length) for the backing file.
    void Record(uint64_t offset, uint64_t length, bool erase);
    // Before an operation changes [offset, offset + length): the first bytes of its blocks.
    void KeepFirstBytes(uint64_t offset, uint64_t length);
    size_t BlockLength(uint64_t block) const {
        return block + kBlockSize <= size_ ? kBlockSize : size_ - block;
    }

    std::unique_ptr<MappedBytes> storage_;
    std::vector<ArrayChange> changes_;  // since the backing file was last up to date
    uint64_t changeBytes_ = 0;
    bool changesLost_ = false;  // more than are worth keeping: the file is replaced whole
    bool watching_ = false;
    std::vector<uint32_t> watchSlot_;  // per block: its kept bytes' slot, or kNoSlot
    std::vector<uint8_t> watchBytes_;  // kBlockSize bytes per slot
    static constexpr uint32_t kNoSlot = ~uint32_t{0};
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    // Programs what a program cut short by the power leaves behind.
    void ProgramTorn(uint64_t offset, const uint8_t* src, size_t length);

    uint64_t failProgramIn_ = 0, failEraseIn_ = 0, cutIn_ = 0;
    bool cutArmed_ = false, powerLost_ = false;
    Tear tear_;
    bool tearArmed_ = false;
    std::vector<FlashOperation> log_;
    uint64_t operations_ = 0, bytesProgrammed_ = 0, blocksErased_ = 0;
};

}  // namespace board
