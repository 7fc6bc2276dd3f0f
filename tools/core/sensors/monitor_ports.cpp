/*
 * Reaches banked registers through an index port and a data port. Each Read and Write first
 * selects its bank, which also shows whether the chip answers, and only then sets the index,
 * because selecting the bank moves it.
 */
#include "tools/core/sensors/monitor_ports.h"

#include "board/machine/port_bus.h"

namespace bsp::core {
namespace {

constexpr uint16_t kIndexPort = 0x295;
constexpr uint16_t kDataPort = 0x296;
constexpr uint8_t kBankSelect = 0x4E;  // in every bank: low nibble the bank, high nibble kept
constexpr uint8_t kNoChip = 0xFF;

}  // namespace

bool MonitorPorts::SelectBank(uint8_t bank) {
    ports_.Write(kIndexPort, kBankSelect, 1);
    // The old value serves twice: all ones means no chip, and its high nibble is written back, so
    // 0x83 with bank 2 becomes 0x82.
    const uint8_t select = static_cast<uint8_t>(ports_.Read(kDataPort, 1));
    if (select == kNoChip) return false;
    ports_.Write(kIndexPort, kBankSelect, 1);
    ports_.Write(kDataPort, (select & 0xF0) | (bank & 0x0F), 1);
    return true;
}

bool MonitorPorts::Answers() { return SelectBank(0); }

std::optional<uint8_t> MonitorPorts::Read(uint8_t bank, uint8_t reg) {
    if (!SelectBank(bank)) return std::nullopt;
    ports_.Write(kIndexPort, reg, 1);
    return static_cast<uint8_t>(ports_.Read(kDataPort, 1));
}

bool MonitorPorts::Write(uint8_t bank, uint8_t reg, uint8_t value) {
    if (!SelectBank(bank)) return false;
    ports_.Write(kIndexPort, reg, 1);
    ports_.Write(kDataPort, value, 1);
    return true;
}

}  // namespace bsp::core
