#pragma once
// The simulated machine: physical memory, I/O ports, the processor, a virtual clock and the
// access log. Devices and firmware attach to it; the stand-in libraries (hwax, kernel32)
// forward every call of a deliverable to the current machine.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/machine/access_log.h"
#include "board/machine/hwax_driver.h"
#include "board/machine/physical_memory.h"
#include "board/machine/port_bus.h"
#include "board/machine/processor.h"
#include "board/machine/system_services.h"
#include "board/machine/virtual_clock.h"

namespace board {

// The seven general-register values that come with a port write raising a software SMI
// (SetPortValReg), numbered 0..6 in the order the caller passes them.
struct SmiRegisters {
    uint32_t value[7] = {};
};

class Machine {
  public:
    Machine() = default;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine();

    PhysicalMemory& Memory() { return memory_; }
    PortBus& Ports() { return ports_; }
    Processor& Cpu() { return cpu_; }
    VirtualClock& Clock() { return clock_; }
    AccessLog& GetLog() { return log_; }
    HwaxDriver& Hwax() { return hwax_; }
    SystemServices& System() { return system_; }

    // Driver-side accesses: recorded in the log, then carried out.
    uint32_t PortIn(uint16_t port, unsigned size);
    void PortOut(uint16_t port, uint32_t value, unsigned size);
    // A port write that carries register values; the device handling it reads them through
    // smiRegisters() while the write is being handled.
    void PortOut(uint16_t port, uint32_t value, unsigned size, const SmiRegisters& registers);
    // The registers of the port write now being handled, or null when it carried none.
    const SmiRegisters* GetSmiRegisters() const { return smiRegisters_; }
    uint64_t MsrRead(uint32_t index);
    void MsrWrite(uint32_t index, uint64_t value);
    CpuidResult CpuidQuery(uint32_t leaf, uint32_t subleaf);
    // A mapping of [physical, physical + length): null when not backed by one region.
    uint8_t* Map(uint64_t physical, uint64_t length);
    void Unmap(uint64_t physical, uint64_t length);

    // Text written by OutputDebugStringA, one entry per call.
    std::vector<std::string>& DebugOutput() { return debugOutput_; }
    void DebugPrint(std::string text);
    // Also pass every debug line to `echo` (e.g. a host that shows the trace as it happens).
    void SetDebugEcho(std::function<void(const std::string&)> echo) {
        debugEcho_ = std::move(echo);
    }

    // The machine the stand-in libraries forward to (null when none is installed).
    static Machine* Current();
    static void SetCurrent(Machine* machine);

  private:
    PhysicalMemory memory_;
    PortBus ports_;
    Processor cpu_;
    VirtualClock clock_;
    AccessLog log_;
    HwaxDriver hwax_{*this};
    SystemServices system_;
    const SmiRegisters* smiRegisters_ = nullptr;
    std::vector<std::string> debugOutput_;
    std::function<void(const std::string&)> debugEcho_;
};

}  // namespace board
