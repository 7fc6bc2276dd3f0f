#pragma once
// The Super I/O watchdog bracket around every SetVariable: armed with a count of 15 before
// the write, stopped afterwards, through the chip's configuration ports.
#include "varsmm/services/driver_state.h"

namespace varsmm {

void WatchdogArm(const VARSMM_DRIVER& d);
void WatchdogDisarm(const VARSMM_DRIVER& d);

}  // namespace varsmm
