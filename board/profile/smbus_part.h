#pragma once
// The chipset's SMBus as a part of every board: the host controller function at PCI 0:31.4
// (I/O base in register 0x20) with the VRM controller and the rail regulator on the bus. The
// regulators' registers and the bus faults persist in the board state directory.
#include <string>
#include <vector>

#include "board/devices/smbus_controller.h"
#include "board/devices/smbus_slave.h"
#include "board/profile/board.h"

namespace board {

class SmbusPart : public BoardPart {
  public:
    static constexpr const char* kPartName = "smbus";
    static constexpr uint16_t kBase = 0xEFA0;
    static constexpr uint8_t kBus = 0, kDevice = 31, kFunction = 4;
    static constexpr uint16_t kBaseRegister = 0x20;

    explicit SmbusPart(Board& board);

    SmbusController& Controller() { return controller_; }
    SmbusRegisterSlave& Vrm() { return vrm_; }
    SmbusRegisterSlave& Rails() { return rails_; }
    // Fault: no controller (its base register reads 0 and its ports are unclaimed).
    void SetPresent(bool present);

    // Out of line, so that code built without RTTI can use it.
    static SmbusPart* Of(Board& board);

  private:
    std::vector<uint8_t> Save() const;
    std::string Load(const std::vector<uint8_t>& blob);

    Board& board_;
    SmbusController controller_;
    SmbusRegisterSlave vrm_;
    SmbusRegisterSlave rails_;
};

}  // namespace board
