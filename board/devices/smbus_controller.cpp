/*
 * Plays the host side of SMBus transfers as a state machine driven purely by register accesses,
 * with no clock of its own. A start bit makes a transaction pending, status reads count it down,
 * and Complete then calls the addressed slave or sets an error bit. Byte, byte-data and word
 * transfers end there. Block transfers go on in a read or write phase, advanced each time the
 * driver clears byte done, until the count is reached or the semaphore is released.
 */
#include "board/devices/smbus_controller.h"

namespace board {

namespace {
// Register offsets from the base.
constexpr uint16_t kStatus = 0x00, kControl = 0x02, kCommand = 0x03, kAddress = 0x04,
                   kData0 = 0x05, kData1 = 0x06, kBlockData = 0x07, kAux = 0x0D;
constexpr uint8_t kStart = 0x40;
constexpr uint8_t kProtocolMask = 0x1C;
constexpr uint8_t kProtocolByte = 0x04, kProtocolByteData = 0x08, kProtocolWord = 0x0C,
                  kProtocolBlock = 0x14;
constexpr uint8_t kWriteOneToClear = 0x1E;  // done and the error bits
}  // namespace

SmbusController::SmbusController(PortBus& bus, uint16_t base) : bus_(bus), base_(base) {
    SetPresent(true);
}

SmbusController::~SmbusController() { bus_.Detach(this); }

void SmbusController::SetPresent(bool present) {
    // Skips repeated calls, so the ports are not attached twice.
    if (present == present_) return;
    present_ = present;
    if (present_) {
        bus_.Attach(base_, kPortCount, this);
    } else {
        bus_.Detach(this);
    }
}

uint32_t SmbusController::PortRead(uint16_t port, unsigned) {
    switch (port - base_) {
        case kStatus:
            return ReadStatus();
        case kControl:
            return control_;
        case kCommand:
            return command_;
        case kAddress:
            return address_;
        case kData0:
            return data0_;
        case kData1:
            return data1_;
        case kBlockData:
            // Reading past the block, or with no block loaded, gives 0. Reading does not advance
            // the index; only clearing byte done does.
            return blockIndex_ < block_.size() ? block_[blockIndex_] : 0;
        case kAux:
            return aux_;
        default:
            return 0xFF;
    }
}

void SmbusController::PortWrite(uint16_t port, uint32_t value, unsigned) {
    const uint8_t v = static_cast<uint8_t>(value);
    switch (port - base_) {
        case kStatus:
            WriteStatus(v);
            break;
        case kControl:
            WriteControl(v);
            break;
        case kCommand:
            command_ = v;
            break;
        case kAddress:
            address_ = v;
            break;
        case kData0:
            data0_ = v;
            break;
        case kData1:
            data1_ = v;
            break;
        case kBlockData:
            // Before the start: the first byte of a block write; then one byte per handshake.
            if (phase_ == Phase::kIdle || phase_ == Phase::kBlockWrite) block_.push_back(v);
            break;
        case kAux:
            aux_ = v;
            break;
        default:
            break;
    }
}

uint8_t SmbusController::ReadStatus() {
    // The countdown runs only while pending and is skipped for a transaction that must never
    // finish. With the default of 2, the second status read completes it, and that same read
    // already shows the result.
    if (phase_ == Phase::kPending && fault_ != SmbusFault::kNeverDone && --pollsLeft_ == 0) {
        Complete();
    }
    // Sampled before the semaphore is set, so the first reader sees it clear and owns it, while
    // later readers see it set.
    uint8_t seen = status_;
    if (fault_ == SmbusFault::kInUseHeld) {
        seen |= kInUse;  // another agent's: this read takes nothing
    } else {
        status_ |= kInUse;
    }
    return statusFilter_ ? statusFilter_(seen) : seen;
}

void SmbusController::WriteStatus(uint8_t value) {
    // Must come before the byte-done step. Writing 0x82 on the last block byte clears an old done
    // bit here, and ByteDoneCleared then sets a new one that has to survive.
    status_ &= static_cast<uint8_t>(~(value & kWriteOneToClear));
    if ((value & kByteDone) && (status_ & kByteDone)) {
        status_ &= static_cast<uint8_t>(~kByteDone);
        ByteDoneCleared();
    }
    if ((value & kInUse) && (status_ & kInUse)) {
        status_ &= static_cast<uint8_t>(~kInUse);
        Abort();
    }
}

void SmbusController::WriteControl(uint8_t value) {
    // The start bit is not stored, so the control register reads back without it.
    control_ = static_cast<uint8_t>(value & ~kStart);
    if (!(value & kStart)) return;
    status_ |= kBusy;
    phase_ = Phase::kPending;
    // Zero is raised to 1 because the countdown decrements before comparing, and an unsigned 0
    // would wrap to a huge count.
    pollsLeft_ = pollsToComplete_ == 0 ? 1 : pollsToComplete_;
}

SmbusSlave* SmbusController::Target() const {
    // Bit 0 is the direction and the rest the slave address: 0xA1 is a read from 0x50.
    auto it = slaves_.find(address_ >> 1);
    return it == slaves_.end() ? nullptr : it->second;
}

void SmbusController::Complete() {
    status_ &= static_cast<uint8_t>(~kBusy);
    phase_ = Phase::kIdle;
    SmbusSlave* slave = Target();
    const bool read = (address_ & 1) != 0;
    // Forced bus errors and failures win without asking the slave. The null test precedes
    // Acknowledges, so an address with no slave ends as a device error.
    const uint8_t error = fault_ == SmbusFault::kBusError ? kBusErr
                          : fault_ == SmbusFault::kFailed ? kFailed
                          : (fault_ == SmbusFault::kNack || slave == nullptr ||
                             !slave->Acknowledges(command_, read))
                              ? kDevErr
                              : 0;
    if (error != 0) {
        status_ |= error;
        // Drops bytes queued for a failed block write, which would otherwise lead the next block.
        // An error sets no done bit and is not counted as completed.
        block_.clear();
        return;
    }
    switch (control_ & kProtocolMask) {
        case kProtocolByte:
            if (read) {
                data0_ = slave->ReadByte(command_);
            } else {
                // A byte write has no separate data byte: the command register is what gets sent.
                slave->SendByte(command_);
            }
            break;
        case kProtocolByteData:
            if (read) {
                data0_ = slave->ReadByte(command_);
            } else {
                slave->WriteByte(command_, data0_);
            }
            break;
        case kProtocolWord:
            if (read) {
                const uint16_t w = slave->ReadWord(command_);
                data0_ = static_cast<uint8_t>(w);
                data1_ = static_cast<uint8_t>(w >> 8);
            } else {
                slave->WriteWord(command_, static_cast<uint16_t>(data0_ | data1_ << 8));
            }
            break;
        case kProtocolBlock:
            CompleteBlock(*slave, read);
            // Returns early because a block is not done yet; the done bit and the count wait for
            // the last handshake.
            return;
        default:
            status_ |= kFailed;
            return;
    }
    block_.clear();
    status_ |= kIntr;
    ++completed_;
}

void SmbusController::CompleteBlock(SmbusSlave& slave, bool read) {
    if (read) {
        block_ = slave.ReadBlock(command_);
        // Cut to 255 bytes so that the size fits the count byte.
        if (block_.size() > 0xFF) block_.resize(0xFF);
        const uint8_t count = fault_ == SmbusFault::kBlockCount ? blockCountAnswer_
                                                               : static_cast<uint8_t>(block_.size());
        // A chosen count larger than the data is padded with zeros, so 4 bytes answered as 10 gain
        // 6 zeros and the index stays within the block.
        if (block_.size() < count) block_.resize(count);
        data0_ = count;
        blockCount_ = count;
        blockIndex_ = 0;
        phase_ = Phase::kBlockRead;
    } else {
        // If the driver queued nothing before the start, the first byte counts as 0.
        if (block_.empty()) block_.push_back(0);
        blockCount_ = data0_;
        blockIndex_ = 1;  // the first byte went out with the start
        phase_ = Phase::kBlockWrite;
    }
    status_ |= kByteDone;
}

void SmbusController::ByteDoneCleared() {
    if (phase_ == Phase::kBlockRead) {
        // With a count of 3, the first byte is readable at once, two clears expose the second and
        // third, and the third clear ends the transfer.
        if (++blockIndex_ < blockCount_) {
            status_ |= kByteDone;
            return;
        }
    } else if (phase_ == Phase::kBlockWrite) {
        if (blockIndex_ < blockCount_) {
            // Advances only if the driver has queued the next byte; otherwise byte done stays
            // clear.
            if (block_.size() > blockIndex_) {
                ++blockIndex_;
                status_ |= kByteDone;
            }
            return;
        }
        // Fits the data to the announced count, dropping surplus bytes. The slave gets the whole
        // block in one call, and only here.
        block_.resize(blockCount_);
        if (SmbusSlave* slave = Target()) slave->WriteBlock(command_, block_);
    } else {
        return;
    }
    phase_ = Phase::kIdle;
    block_.clear();
    blockIndex_ = 0;
    status_ |= kIntr;
    ++completed_;
}

void SmbusController::Abort() {
    // An unfinished transfer ends without a done bit or a count, and a partly sent block never
    // reaches the slave.
    if (phase_ == Phase::kIdle) return;
    phase_ = Phase::kIdle;
    status_ &= static_cast<uint8_t>(~(kBusy | kByteDone));
    block_.clear();
    blockIndex_ = 0;
}

}  // namespace board
