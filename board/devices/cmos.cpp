/*
 * Emulates the index and data port pairs of the CMOS: a write to an index port latches an address
 * that later data accesses use until it is replaced.
 */
#include "board/devices/cmos.h"

#include <algorithm>

namespace board {

// Claims ports 0x70 to 0x73. The bus must outlive this object, because the destructor detaches
// from it.
Cmos::Cmos(PortBus& bus) : bus_(bus) { bus_.Attach(0x70, 4, this); }

Cmos::~Cmos() { bus_.Detach(this); }

uint32_t Cmos::PortRead(uint16_t port, unsigned size) {
    uint32_t value = 0;
    switch (port) {
        case 0x71:
            value = bytes_[lowIndex_];
            break;
        case 0x73:
            value = bytes_[0x80 | highIndex_];
            break;
        default:
            value = 0xFF;
            break;  // the index ports are write-only
    }
    // Bytes above the first read as ones: a 2-byte read of 0x12 gives 0xFF12. Size 4 is separate
    // because shifting by 32 is undefined.
    return size >= 4 ? value | 0xFFFFFF00u : value | (((1u << (8 * size)) - 1) & ~0xFFu);
}

void Cmos::PortWrite(uint16_t port, uint32_t value, unsigned) {
    const uint8_t v = static_cast<uint8_t>(value);
    switch (port) {
        case 0x70:
            lowIndex_ = v & 0x7F;
            nmiMasked_ = (v & 0x80) != 0;
            break;
        case 0x71:
            bytes_[lowIndex_] = v;
            break;
        case 0x72:
            highIndex_ = v & 0x7F;
            break;
        case 0x73:
            bytes_[0x80 | highIndex_] = v;
            break;
        default:
            break;
    }
}

std::vector<uint8_t> Cmos::Save() const { return {bytes_.begin(), bytes_.end()}; }

std::string Cmos::Load(const std::vector<uint8_t>& blob) {
    // Checked before copying, so a refused image leaves the contents unchanged.
    if (blob.size() != bytes_.size()) return "CMOS image is not 256 bytes";
    std::copy(blob.begin(), blob.end(), bytes_.begin());
    return {};
}

}  // namespace board
