/*
 * Serves a banked register file through an index port and a data port, plus a flat window that
 * software can only read. An index write chooses the register for the data accesses that follow,
 * so the index must be written first.
 */
#include "board/devices/hardware_monitor.h"

#include <cstring>

namespace board {

HardwareMonitor::HardwareMonitor(PortBus& bus) : bus_(bus) {
    bus_.Attach(kIndexPort, 2, this);
    bus_.Attach(kWindowPort, kWindowSize, this);
}

HardwareMonitor::~HardwareMonitor() { bus_.Detach(this); }

uint32_t HardwareMonitor::PortRead(uint16_t port, unsigned) {
    if (!present_) return 0xFF;
    // Answered before the refresh hook, as the index does not follow the board's state.
    if (port == kIndexPort) return index_;
    if (refresh_) refresh_();
    if (port >= kWindowPort && port < kWindowPort + kWindowSize) return window_[port - kWindowPort];
    // Tested before the banks, so that index 0x4E reaches the same register whichever bank is
    // selected.
    if (index_ == kBankSelect) return bankSelect_;
    return banks_[bankSelect_ & 0x0F][index_];
}

void HardwareMonitor::PortWrite(uint16_t port, uint32_t value, unsigned) {
    if (!present_ || port >= kWindowPort) return;  // the readings window is read-only
    const uint8_t v = static_cast<uint8_t>(value);
    if (port == kIndexPort) {
        index_ = v;
    } else if (index_ == kBankSelect) {
        bankSelect_ = v;
    } else {
        banks_[bankSelect_ & 0x0F][index_] = v;
    }
}

void HardwareMonitor::Save(std::vector<uint8_t>& out) const {
    out.push_back(bankSelect_);
    for (const auto& bank : banks_) out.insert(out.end(), bank.begin(), bank.end());
    out.insert(out.end(), window_.begin(), window_.end());
}

// The index is not part of the state and keeps its value.
bool HardwareMonitor::Load(const uint8_t* in, size_t length) {
    if (length != kStateSize) return false;
    bankSelect_ = in[0];
    for (unsigned b = 0; b < kBanks; ++b) std::memcpy(banks_[b].data(), in + 1 + b * 256, 256);
    std::memcpy(window_.data(), in + 1 + kBanks * 256, kWindowSize);
    return true;
}

}  // namespace board
