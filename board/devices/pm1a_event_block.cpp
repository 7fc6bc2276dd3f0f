/*
 * Keeps the power-management registers as whole words and serves port accesses of different widths
 * by splitting them into bytes, lowest address first. The constructor claims two separate
 * four-byte port ranges on the bus, and the destructor gives both up. Status bits gather from the
 * board's setter and from a BIOS release write, and stay until software writes ones over them.
 */
#include "board/devices/pm1a_event_block.h"

namespace board {

Pm1aEventBlock::Pm1aEventBlock(PortBus& bus, uint16_t base) : bus_(bus), base_(base) {
    bus_.Attach(base_, 4, this);
    bus_.Attach(static_cast<uint16_t>(base_ + kSmiEnableOffset), 4, this);
}

Pm1aEventBlock::~Pm1aEventBlock() { bus_.Detach(this); }

void Pm1aEventBlock::SetGlobalLockInterruptEnabled(bool on) {
    enable_ = on ? (enable_ | kEnableGbl) : (enable_ & ~kEnableGbl);
}

uint8_t Pm1aEventBlock::ReadByte(uint16_t offset) const {
    switch (offset) {
        case 0:
            return static_cast<uint8_t>(status_);
        case 1:
            return static_cast<uint8_t>(status_ >> 8);
        case 2:
            return static_cast<uint8_t>(enable_);
        case 3:
            return static_cast<uint8_t>(enable_ >> 8);
        default:
            break;
    }
    if (offset >= kSmiEnableOffset && offset < kSmiEnableOffset + 4) {
        return static_cast<uint8_t>(smiEnable_ >> (8 * (offset - kSmiEnableOffset)));
    }
    // An access that runs past a four-byte range gets all ones for the bytes outside it.
    return 0xFF;
}

void Pm1aEventBlock::WriteByte(uint16_t offset, uint8_t value) {
    switch (offset) {
        case 0:
            // Only written ones clear: 0x20 gives the mask 0xFFDF, which drops GBL_STS and leaves
            // the high byte alone.
            status_ &= static_cast<uint16_t>(~value);
            return;
        case 1:
            status_ &= static_cast<uint16_t>(~(value << 8));
            return;
        case 2:
            enable_ = static_cast<uint16_t>((enable_ & 0xFF00) | value);
            return;
        case 3:
            enable_ = static_cast<uint16_t>((enable_ & 0x00FF) | value << 8);
            return;
        default:
            break;
    }
    if (offset < kSmiEnableOffset || offset >= kSmiEnableOffset + 4) return;
    const unsigned shift = 8 * (offset - kSmiEnableOffset);
    uint32_t v = (smiEnable_ & ~(0xFFu << shift)) | uint32_t{value} << shift;
    // The stored value never holds this bit, so merging a write to one of the other three bytes
    // cannot fire the trigger again.
    if (v & kBiosRelease) {
        // BIOS_RLS is a trigger: it reads back as 0 and tells the OS the lock is free.
        v &= ~kBiosRelease;
        status_ |= kStatusGbl;
        ++biosReleases_;
        // Status and count are already updated when the listener runs, but SmiEnable() still
        // returns the value from before this write.
        if (biosReleaseListener_) biosReleaseListener_();
    }
    smiEnable_ = v;
}

uint32_t Pm1aEventBlock::PortRead(uint16_t port, unsigned size) {
    uint32_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
        value |= uint32_t{ReadByte(static_cast<uint16_t>(port - base_ + i))} << (8 * i);
    }
    return value;
}

void Pm1aEventBlock::PortWrite(uint16_t port, uint32_t value, unsigned size) {
    for (unsigned i = 0; i < size; ++i) {
        WriteByte(static_cast<uint16_t>(port - base_ + i), static_cast<uint8_t>(value >> (8 * i)));
    }
}

}  // namespace board
