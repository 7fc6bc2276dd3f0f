#pragma once
// The Super I/O chip's hardware monitor as a driver reaches it: a bank select and a register
// through the index and data ports. A chip that does not answer reads all ones there.
#include <cstdint>
#include <optional>

namespace board {
class PortBus;
}

namespace bsp::core {

class MonitorPorts {
  public:
    explicit MonitorPorts(board::PortBus& ports) : ports_(ports) {}
    // Nothing when the chip does not answer (its bank select reads all ones).
    std::optional<uint8_t> Read(uint8_t bank, uint8_t reg);
    // False when the chip does not answer.
    bool Write(uint8_t bank, uint8_t reg, uint8_t value);
    bool Answers();

  private:
    bool SelectBank(uint8_t bank);
    board::PortBus& ports_;
};

}  // namespace bsp::core
