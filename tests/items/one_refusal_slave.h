#pragma once
// An SMBus register slave that refuses exactly one transaction, counted from 0 (reads and
// writes alike), and takes the others as a register file does.
#include "board/devices/smbus_slave.h"

class OneRefusalSlave : public board::SmbusRegisterSlave {
  public:
    bool Acknowledges(uint8_t, bool) override { return seen++ != failAt; }
    int failAt = -1;
    int seen = 0;
};
