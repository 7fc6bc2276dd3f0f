#pragma once
// The simulated machine: physical memory, I/O ports, the processor, a virtual clock and the
// access log. Devices and firmware attach to it; the stand-in libraries (hwax, kernel32)
// forward every call of a deliverable to the current machine.
#include <cstdint>
#include <string>
#include <vector>

#include "board/machine/access_log.h"
#include "board/machine/physical_memory.h"
#include "board/machine/port_bus.h"
#include "board/machine/processor.h"
#include "board/machine/virtual_clock.h"

namespace board {

class Machine {
public:
    PhysicalMemory& memory() { return memory_; }
    PortBus& ports() { return ports_; }
    Processor& cpu() { return cpu_; }
    VirtualClock& clock() { return clock_; }
    AccessLog& log() { return log_; }

    // Driver-side accesses: recorded in the log, then carried out.
    uint32_t portIn(uint16_t port, unsigned size);
    void portOut(uint16_t port, uint32_t value, unsigned size);
    uint64_t msrRead(uint32_t index);
    void msrWrite(uint32_t index, uint64_t value);
    CpuidResult cpuidQuery(uint32_t leaf, uint32_t subleaf);
    // A mapping of [physical, physical + length): null when not backed by one region.
    uint8_t* map(uint64_t physical, uint64_t length);
    void unmap(uint64_t physical, uint64_t length);

    // Text written by OutputDebugStringA, one entry per call.
    std::vector<std::string>& debugOutput() { return debugOutput_; }

    // The machine the stand-in libraries forward to (null when none is installed).
    static Machine* current();
    static void setCurrent(Machine* machine);

private:
    PhysicalMemory memory_;
    PortBus ports_;
    Processor cpu_;
    VirtualClock clock_;
    AccessLog log_;
    std::vector<std::string> debugOutput_;
};

}  // namespace board
