#pragma once
// The Super I/O chip's hardware monitor behind the index port 0x295 and the data port 0x296:
// sixteen banks of 256 byte registers. Index 0x4E in every bank is the bank select register;
// its low nibble selects the bank and its high nibble is plain storage the chip keeps (0x80
// after reset, so that a driver that drops it is seen). The readings (temperatures, fan
// speeds, voltages) are also offered as a flat read-only byte window at I/O ports 0xA00-0xAFF,
// register r at 0xA00 + r; the board sets them. An absent chip reads 0xFF and ignores writes.
// A read hook lets the registers that follow the board's state (the fan controller's duties,
// the fan speeds) be current whenever software reads the chip.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/machine/port_bus.h"
#include "contracts/monitor_readings.h"

namespace board {

class HardwareMonitor : public PortDevice {
  public:
    static constexpr uint16_t kIndexPort = 0x295;
    static constexpr uint16_t kDataPort = 0x296;
    static constexpr uint8_t kBankSelect = 0x4E;
    static constexpr uint8_t kBankSelectDefault = 0x80;
    static constexpr unsigned kBanks = 16;
    static constexpr uint16_t kWindowPort = contracts::monitor::kWindowPort;
    static constexpr uint16_t kWindowSize = 0x100;
    // Temperature readings in the window, whole degrees Celsius in two's complement.
    static constexpr uint8_t kCpuTemperature = contracts::monitor::kCpuTemperature;
    static constexpr uint8_t kPackageTemperature = contracts::monitor::kPackageTemperature;
    static constexpr uint8_t kBoardTemperature = contracts::monitor::kBoardTemperature;

    explicit HardwareMonitor(PortBus& bus);
    ~HardwareMonitor() override;

    uint32_t PortRead(uint16_t port, unsigned size) override;
    void PortWrite(uint16_t port, uint32_t value, unsigned size) override;

    void SetPresent(bool present) { present_ = present; }
    uint8_t BankSelect() const { return bankSelect_; }
    void SetBankSelect(uint8_t value) { bankSelect_ = value; }
    // Board-side register access, no bank switching.
    uint8_t Reg(uint8_t bank, uint8_t index) const { return banks_[bank & 0x0F][index]; }
    void SetReg(uint8_t bank, uint8_t index, uint8_t value) { banks_[bank & 0x0F][index] = value; }

    // The readings window.
    uint8_t Reading(uint8_t reg) const { return window_[reg]; }
    void SetReading(uint8_t reg, uint8_t value) { window_[reg] = value; }
    // Called before every read of the data port or the window.
    void SetReadRefresh(std::function<void()> refresh) { refresh_ = std::move(refresh); }

    // Persistent form: the bank select, every bank, then the readings window.
    void Save(std::vector<uint8_t>& out) const;
    bool Load(const uint8_t* in, size_t length);
    static constexpr size_t kStateSize = 1 + kBanks * 256 + kWindowSize;

  private:
    PortBus& bus_;
    std::array<std::array<uint8_t, 256>, kBanks> banks_{};
    std::array<uint8_t, kWindowSize> window_{};
    uint8_t bankSelect_ = kBankSelectDefault;
    uint8_t index_ = 0;
    bool present_ = true;
    std::function<void()> refresh_;
};

}  // namespace board
