/*
 * Backs the configuration window with one buffer in which each added function uses its own 4 KiB
 * slot. Driver stores land in that buffer unseen; when a mapping is released, OnUnmap splits the
 * range by slot and lets each function compare its bytes with its shadow, restore read-only bits
 * and report the changes. Slots without a function are filled with ones when first reached and
 * again after a release.
 */
#include "board/devices/pci_config_space.h"

#include <algorithm>
#include <cstring>

namespace board {

PciFunction::PciFunction(uint8_t bus, uint8_t device, uint8_t function, uint8_t* bytes)
    : bus_(bus), device_(device), function_(function), bytes_(bytes) {
    std::memset(bytes_, 0, kSize);
    shadow_.fill(0);
}

uint16_t PciFunction::Read16(uint16_t reg) const {
    // Rounds down to an even register within the 4 KiB, so reading 0x03 returns the word at 0x02.
    reg &= 0xFFE;
    return static_cast<uint16_t>(bytes_[reg] | bytes_[reg + 1] << 8);
}

uint32_t PciFunction::Read32(uint16_t reg) const {
    reg &= 0xFFC;
    return uint32_t{bytes_[reg]} | uint32_t{bytes_[reg + 1]} << 8 |
           uint32_t{bytes_[reg + 2]} << 16 | uint32_t{bytes_[reg + 3]} << 24;
}

void PciFunction::Write8(uint16_t reg, uint8_t value) {
    reg &= 0xFFF;
    // Setting both copies keeps a board-side write from being taken for a driver's at the next
    // release.
    bytes_[reg] = shadow_[reg] = value;
}

void PciFunction::Write16(uint16_t reg, uint16_t value) {
    reg &= 0xFFE;
    Write8(reg, static_cast<uint8_t>(value));
    Write8(reg + 1, static_cast<uint8_t>(value >> 8));
}

void PciFunction::Write32(uint16_t reg, uint32_t value) {
    reg &= 0xFFC;
    for (int i = 0; i < 4; ++i)
        Write8(static_cast<uint16_t>(reg + i), static_cast<uint8_t>(value >> (8 * i)));
}

// Replaces any earlier mask of these bytes instead of adding to it, and stops at the end of the
// function's space.
void PciFunction::SetReadOnly(uint16_t reg, uint32_t length, uint8_t mask) {
    for (uint32_t i = reg; i < kSize && i < reg + length; ++i) readOnly_[i] = mask;
}

// Read-only bits come from the shadow, the rest from the driver: shadow 0x12, mask 0xF0 and a
// written 0x34 settle to 0x14. Changes at 0x04, 0x05 and 0x07 give two handler calls, (0x04, 2)
// and (0x07, 1); rewriting the same value gives none.
void PciFunction::CommitDriverWrites(uint32_t offset, uint32_t length) {
    const uint32_t end = std::min<uint32_t>(kSize, offset + length);
    uint32_t runStart = 0, runLength = 0;
    auto flush = [&] {
        // The handler runs in the middle of the walk. If it sets a register further on through
        // Write8, that replaces the driver's value there and no call follows for it.
        if (runLength && writeHandler_) writeHandler_(static_cast<uint16_t>(runStart), runLength);
        runLength = 0;
    };
    for (uint32_t i = offset; i < end; ++i) {
        const uint8_t settled =
            static_cast<uint8_t>((shadow_[i] & readOnly_[i]) | (bytes_[i] & ~readOnly_[i]));
        bytes_[i] = settled;
        if (settled != shadow_[i]) {
            shadow_[i] = settled;
            if (runLength == 0) runStart = i;
            ++runLength;
        } else {
            flush();
        }
    }
    // A run that reaches the end of the range has no unchanged byte after it to report it.
    flush();
}

PciConfigSpace::PciConfigSpace(PhysicalMemory& memory, uint64_t base, unsigned busCount)
    : memory_(memory),
      base_(base),
      busCount_(busCount),
      size_(size_t{busCount} << 20),
      bytes_(AllocateLargeBuffer(size_)),
      filled_(size_ / PciFunction::kSize, false) {
    memory_.AddWindow(base_, size_, bytes_.get(), this, "PCI Express configuration");
}

void PciConfigSpace::Reach(uint64_t offset, uint64_t length) {
    if (offset >= size_ || length == 0) return;
    // The last byte, not the end: offset 0x1800 with length 0x1000 ends at 0x27FF and so touches
    // slots 1 and 2.
    const uint64_t last = std::min<uint64_t>(size_, offset + length) - 1;
    for (uint64_t slot = offset / PciFunction::kSize; slot <= last / PciFunction::kSize; ++slot) {
        if (filled_[slot]) continue;
        std::memset(bytes_.get() + slot * PciFunction::kSize, 0xFF, PciFunction::kSize);
        filled_[slot] = true;
    }
}

PciConfigSpace::~PciConfigSpace() { memory_.Remove(base_); }

PciFunction& PciConfigSpace::Add(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendorId,
                                 uint16_t deviceId, uint32_t classCode) {
    device &= 0x1F;
    function &= 7;
    // A function added again starts over (e.g. a test that puts its own device there).
    std::erase_if(functions_, [&](const auto& f) {
        return f->Bus() == bus && f->Device() == device && f->Function() == function;
    });
    // Base 0 turns the address into an offset in the window: bus 0, device 0x1F, function 4 gives
    // 0xFC000, slot 252.
    const uint64_t offset = Address(0, bus, device, function, 0);
    // Otherwise the first Reach of this slot would overwrite the identifiers with ones.
    filled_[offset / PciFunction::kSize] = true;  // the function's own bytes from now on
    auto f = std::make_unique<PciFunction>(bus, device, function, bytes_.get() + offset);
    f->Write16(0x00, vendorId);
    f->Write16(0x02, deviceId);
    // The class code fills the upper three bytes, so 0x0C0500 is stored as 0x0C050000 and the
    // revision byte stays 0.
    f->Write32(0x08, classCode << 8);
    f->SetReadOnly(0x00, 4);
    f->SetReadOnly(0x08, 4);
    f->SetReadOnly(0x0E, 1);
    f->SetReadOnly(0x2C, 4);
    functions_.push_back(std::move(f));
    return *functions_.back();
}

PciFunction* PciConfigSpace::Find(uint8_t bus, uint8_t device, uint8_t function) {
    for (auto& f : functions_) {
        if (f->Bus() == bus && f->Device() == device && f->Function() == function) return f.get();
    }
    return nullptr;
}

// A release at 0x1F80 of 0x100 bytes settles 0xF80 to 0xFFF of slot 1 and 0x00 to 0x7F of slot 2.
void PciConfigSpace::OnUnmap(uint64_t offset, uint64_t length) {
    if (offset >= size_) return;
    const uint64_t end = std::min<uint64_t>(size_, offset + length);
    // Walk the 4 KiB function slots the mapping covered.
    for (uint64_t slot = offset & ~uint64_t{0xFFF}; slot < end; slot += PciFunction::kSize) {
        const uint32_t from = static_cast<uint32_t>(std::max(slot, offset) - slot);
        const uint32_t to = static_cast<uint32_t>(std::min(slot + PciFunction::kSize, end) - slot);
        const auto bus = static_cast<uint8_t>(slot >> 20);
        const auto device = static_cast<uint8_t>((slot >> 15) & 0x1F);
        const auto function = static_cast<uint8_t>((slot >> 12) & 7);
        if (PciFunction* f = Find(bus, device, function)) {
            f->CommitDriverWrites(from, to - from);
        } else {
            std::memset(bytes_.get() + slot + from, 0xFF, to - from);  // nothing answers
        }
    }
}

}  // namespace board
