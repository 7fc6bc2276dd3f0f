#pragma once
// The hardware monitor's flat byte window: register r of the monitor reads at I/O port
// 0xA00 + r, without banks. It carries the board's readings as the monitor reports them:
// temperatures in whole degrees (two's complement), fan speeds in rpm with the high byte first,
// voltages as raw counts at the monitor pins. Writes through the window are ignored, as on the
// chip; the board sets readings through the setters.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "board/machine/port_bus.h"

namespace board {

class SensorWindow : public PortDevice {
  public:
    static constexpr uint16_t kBasePort = 0xA00;
    static constexpr size_t kSize = 256;

    explicit SensorWindow(PortBus& bus);
    ~SensorWindow() override;

    uint32_t portRead(uint16_t port, unsigned size) override;
    void portWrite(uint16_t port, uint32_t value, unsigned size) override;

    uint8_t Reg(uint8_t index) const { return regs_[index]; }
    void SetReg(uint8_t index, uint8_t value) { regs_[index] = value; }
    void SetTemperature(uint8_t index, int celsius);
    int Temperature(uint8_t index) const { return static_cast<int8_t>(regs_[index]); }
    // A fan's speed at its high-byte register and the one after it.
    void SetFanSpeed(uint8_t highIndex, uint32_t rpm);
    uint32_t FanSpeed(uint8_t highIndex) const;

    // Called before every read through the ports, so readings that follow the board's state
    // (the fan speeds) are current when software looks.
    void SetRefresh(std::function<void()> refresh) { refresh_ = std::move(refresh); }

    std::vector<uint8_t> Save() const { return {regs_.begin(), regs_.end()}; }
    bool Load(const std::vector<uint8_t>& blob);

  private:
    PortBus& bus_;
    std::array<uint8_t, kSize> regs_{};
    std::function<void()> refresh_;
};

}  // namespace board
