#pragma once
// The firmware's variable service behind software SMI 0xEF. Register value 4 holds the
// command buffer: (command << 8) | 0xEF at 0 on the way in, the status byte in bits 8-15 on
// the way out (low byte 0 = taken), the request buffer address at 4, the error flag in bit 0
// of the u32 at 24. The request names the GUID, the name buffer, attributes, size and data
// buffer. Command 1 reads a variable, 3 writes one, through the firmware's variable interface.
#include <cstdint>
#include <functional>

#include "board/firmware/variable_services.h"

namespace board {

class Machine;
struct SmiContext;

class VariableSmiService {
  public:
    // services() is asked on every request, so another variable store can be plugged in.
    VariableSmiService(Machine& machine, std::function<VariableServices*()> services)
        : machine_(machine), services_(std::move(services)) {}

    void Handle(SmiContext& context);

    void SetAnswering(bool on) { answering_ = on; }  // off: the command is never taken
    uint32_t Requests() const { return requests_; }

    // The status byte for a UEFI status (0 for success).
    static uint8_t StatusByte(uint64_t status);

  private:
    Machine& machine_;
    std::function<VariableServices*()> services_;
    bool answering_ = true;
    uint32_t requests_ = 0;
};

}  // namespace board
