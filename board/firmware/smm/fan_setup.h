#pragma once
// The firmware's fan set-up at every boot: each output of the Super I/O fan controller drives
// its header as the header's setup record asks (byte 0 of its 24-byte record in
// OrvoZFanSetupData: 0 by the mode-sense pin, 1 PWM, 2 DC; anything else by the pin), written
// through the hardware monitor's ports as firmware reaches the chip. The bank select is left
// as it was found. A missing or short variable leaves the controller as it is.
#include "uefi/variable_protocols.h"

namespace board {

class PortBus;

void ApplyFanSetup(const SMM_VARIABLE_PROTOCOL& variables, PortBus& ports);

}  // namespace board
