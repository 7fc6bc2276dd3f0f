#pragma once
// The software SMI command port (0xB2) and its data port (0xB3). A byte written to the command
// port enters the firmware: entry hooks run first (firmware activity other parties can react
// to), then the handler registered for that byte, all before the port write returns. Writes
// made with SetPortValReg carry their seven register values to the handler.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "board/machine/port_bus.h"

namespace board {

class Machine;
struct SmiRegisters;

struct SmiContext {
    Machine& machine;
    uint8_t command;                // the byte written to the command port
    uint8_t data;                   // the data port as the caller left it
    const SmiRegisters* registers;  // null for a plain port write
};

class SmiDispatcher : public PortDevice {
  public:
    using Handler = std::function<void(SmiContext&)>;

    explicit SmiDispatcher(Machine& machine, uint16_t commandPort = 0xB2);
    ~SmiDispatcher() override;

    // One handler per command byte; a later registration replaces an earlier one.
    void SetHandler(uint8_t command, Handler handler);
    void RemoveHandler(uint8_t command);
    void AddEntryHook(std::function<void(uint8_t command)> hook);

    uint32_t PortRead(uint16_t port, unsigned size) override;
    void PortWrite(uint16_t port, uint32_t value, unsigned size) override;

    uint16_t CommandPort() const { return port_; }
    // Every command byte written, in order (handled or not).
    const std::vector<uint8_t>& Raised() const { return raised_; }
    uint32_t Count(uint8_t command) const;
    uint32_t Unhandled() const { return unhandled_; }
    // The time spent inside handlers so far: the firmware's share of a caller's time.
    std::chrono::steady_clock::duration HandlerTime() const { return handlerTime_; }

  private:
    Machine& machine_;
    uint16_t port_;
    uint8_t data_ = 0;
    std::map<uint8_t, Handler> handlers_;
    std::vector<std::function<void(uint8_t)>> entryHooks_;
    std::vector<uint8_t> raised_;
    uint32_t unhandled_ = 0;
    std::chrono::steady_clock::duration handlerTime_{};
};

}  // namespace board
