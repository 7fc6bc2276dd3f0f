/*
 * Lets a driver work on pad registers as plain bytes in mapped memory and finds out afterwards
 * what it changed. bytes_ is what the mapping shows and shadow_ the last settled copy, so a
 * difference between them counts as a driver's write. SetDw0 and Load therefore bring both copies
 * into line, while OnUnmap settles the input levels, logs the bytes that still differ and copies
 * them to the shadow.
 */
#include "board/devices/pch_gpio_pads.h"

#include <algorithm>
#include <cstring>

#include "board/machine/byte_codec.h"

namespace board {

namespace {

constexpr uint64_t kWindowBase = pch::kPcrBase | uint64_t{pch::kFirstPid} << 16;
constexpr size_t kWindowSize = size_t{pch::kLastPid - pch::kFirstPid + 1} * pch::kCommunitySize;
constexpr uint32_t kStateVersion = 1;

size_t TotalPads() {
    size_t n = 0;
    for (const pch::PadGroup& g : pch::kPadGroups) n += g.padCount;
    return n;
}

// Table order, group by group: Save and Load rely on it for the blob layout, and PadSerial counts
// the same way.
template <typename Visit>
void ForEachPad(Visit visit) {
    for (uint8_t g = 0; g < pch::kPadGroups.size(); ++g) {
        for (uint8_t p = 0; p < pch::kPadGroups[g].padCount; ++p) visit(pch::Pad{g, p});
    }
}

}  // namespace

PchGpioPads::PchGpioPads(PhysicalMemory& memory, AccessLog& log)
    : memory_(memory),
      log_(log),
      bytes_(AllocateZeroed(kWindowSize)),
      shadow_(AllocateZeroed(kWindowSize)),
      external_(TotalPads()) {
    ForEachPad([this](pch::Pad pad) { Write32(*Offset(pad), pch::kPadResetValue); });
    ShadowPads();
    memory_.AddWindow(kWindowBase, kWindowSize, bytes_.get(), this, "chipset GPIO communities");
}

void PchGpioPads::ShadowPads() {
    ForEachPad([this](pch::Pad pad) {
        const size_t offset = *Offset(pad);
        std::memcpy(shadow_.get() + offset, bytes_.get() + offset, 4);
    });
}

PchGpioPads::~PchGpioPads() { memory_.Remove(kWindowBase); }

std::optional<uint64_t> PchGpioPads::Dw0Address(pch::Pad pad) {
    if (pad.group >= pch::kPadGroups.size()) return std::nullopt;
    const pch::PadGroup& g = pch::kPadGroups[pad.group];
    if (pad.index >= g.padCount) return std::nullopt;
    return pch::kPcrBase | uint64_t{g.pid} << 16 |
           uint16_t(g.padConfigBase + pch::kPadStride * pad.index);
}

std::optional<size_t> PchGpioPads::Offset(pch::Pad pad) const {
    const std::optional<uint64_t> address = Dw0Address(pad);
    if (!address) return std::nullopt;
    // For example, 0xE06A0700 less the window base 0xE0690000 is 0x10700. A group whose port ID
    // lay outside kFirstPid to kLastPid would give an offset beyond the buffers.
    return static_cast<size_t>(*address - kWindowBase);
}

// Adds the pad counts of the groups before this one to the index. The pad is not checked here, so
// callers test Offset first or take pads from ForEachPad.
size_t PchGpioPads::PadSerial(pch::Pad pad) const {
    size_t n = pad.index;
    for (uint8_t g = 0; g < pad.group; ++g) n += pch::kPadGroups[g].padCount;
    return n;
}

uint32_t PchGpioPads::Read32(size_t offset) const {
    return uint32_t(bytes_[offset]) | uint32_t(bytes_[offset + 1]) << 8 |
           uint32_t(bytes_[offset + 2]) << 16 | uint32_t(bytes_[offset + 3]) << 24;
}

void PchGpioPads::Write32(size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t PchGpioPads::Dw0(pch::Pad pad) const {
    const std::optional<size_t> offset = Offset(pad);
    return offset ? Read32(*offset) : 0;
}

bool PchGpioPads::SetDw0(pch::Pad pad, uint32_t value) {
    const std::optional<size_t> offset = Offset(pad);
    if (!offset) return false;
    Write32(*offset, value);
    for (size_t i = 0; i < 4; ++i) shadow_[*offset + i] = bytes_[*offset + i];  // not a driver's
    SettleInputLevels();
    return true;
}

bool PchGpioPads::SetExternalLevel(pch::Pad pad, bool high) {
    if (!Offset(pad)) return false;
    external_[PadSerial(pad)] = high ? 1 : 0;
    SettleInputLevels();
    return true;
}

bool PchGpioPads::ExternalLevel(pch::Pad pad) const {
    return Offset(pad) && external_[PadSerial(pad)] != 0;
}

// An input (DW0 0x100) with a high outside level becomes 0x102, and an output driven high (0x001)
// becomes 0x003.
void PchGpioPads::SettleInputLevels() {
    ForEachPad([this](pch::Pad pad) {
        const size_t offset = *Offset(pad);
        const uint32_t dw0 = Read32(offset);
        bool rx = false;
        if (!(dw0 & pch::kRxDisable)) {
            rx = (dw0 & pch::kTxDisable) ? external_[PadSerial(pad)] != 0 : (dw0 & pch::kTxState) != 0;
        }
        // Only the level bit is carried to the shadow below, so other bits a driver changed still
        // show up as differences in OnUnmap.
        Write32(offset, rx ? (dw0 | pch::kRxState) : (dw0 & ~pch::kRxState));
        // The input level is the chip's own change, not a driver's.
        shadow_[offset] = static_cast<uint8_t>((shadow_[offset] & ~pch::kRxState) |
                                               (bytes_[offset] & pch::kRxState));
    });
}

void PchGpioPads::OnMap(uint64_t, uint64_t) { SettleInputLevels(); }

void PchGpioPads::OnUnmap(uint64_t offset, uint64_t length) {
    const size_t end = static_cast<size_t>(std::min<uint64_t>(kWindowSize, offset + length));
    // Must precede the comparison: if a driver flipped nothing but an input level, the byte
    // matches the shadow again and is not logged.
    SettleInputLevels();
    for (size_t i = static_cast<size_t>(offset); i < end; ++i) {
        if (bytes_[i] != shadow_[i]) {
            log_.GetRecord(AccessKind::kMemWrite, kWindowBase + i, bytes_[i], 1);
            shadow_[i] = bytes_[i];
        }
    }
}

// The version, then five bytes per pad: DW0 and the outside level. No pad is named in the blob, so
// reordering the pad table changes what an old blob means.
std::vector<uint8_t> PchGpioPads::Save() const {
    ByteWriter w;
    w.U32(kStateVersion);
    ForEachPad([&](pch::Pad pad) {
        w.U32(Dw0(pad));
        w.U8(external_[PadSerial(pad)]);
    });
    return w.Take();
}

std::string PchGpioPads::Load(const std::vector<uint8_t>& blob) {
    ByteReader r(blob);
    uint32_t version = 0;
    if (!r.U32(version) || version != kStateVersion) return "unknown GPIO state version";
    // Checked before any pad changes, so a refused blob leaves the state as it was.
    if (r.Remaining() != TotalPads() * 5) return "size does not match the pad table";
    ForEachPad([&](pch::Pad pad) {
        uint32_t dw0 = 0;
        r.U32(dw0);
        r.U8(external_[PadSerial(pad)]);
        Write32(*Offset(pad), dw0);
    });
    SettleInputLevels();
    // Without this the next release would log the loaded values as a driver's writes.
    ShadowPads();
    return {};
}

}  // namespace board
