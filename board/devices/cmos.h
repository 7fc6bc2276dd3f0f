#pragma once
// Battery-backed CMOS: two banks of 128 bytes. Ports 0x70/0x71 reach the lower bank (bit 7
// of the index byte is the NMI mask), 0x72/0x73 the upper bank (the index's low 7 bits).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/machine/port_bus.h"

namespace board {

class Cmos : public PortDevice {
  public:
    explicit Cmos(PortBus& bus);
    ~Cmos() override;

    uint32_t PortRead(uint16_t port, unsigned size) override;
    void PortWrite(uint16_t port, uint32_t value, unsigned size) override;

    // Byte by CMOS address: 0x00-0x7F lower bank, 0x80-0xFF upper bank.
    uint8_t Byte(uint8_t address) const { return bytes_[address]; }
    void SetByte(uint8_t address, uint8_t value) { bytes_[address] = value; }
    bool NmiMasked() const { return nmiMasked_; }

    // Persistent form: the 256 bytes.
    std::vector<uint8_t> Save() const;
    std::string Load(const std::vector<uint8_t>& blob);

  private:
    PortBus& bus_;
    std::array<uint8_t, 256> bytes_{};
    uint8_t lowIndex_ = 0;
    uint8_t highIndex_ = 0;
    bool nmiMasked_ = false;
};

}  // namespace board
