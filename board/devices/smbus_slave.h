#pragma once
// A device on the board's SMBus as the host controller sees it: byte, word and block
// transfers addressed by a command byte. SmbusRegisterSlave is the common kind, a file of 256
// byte registers with the command as register number.
#include <array>
#include <cstdint>
#include <vector>

namespace board {

class SmbusSlave {
  public:
    virtual ~SmbusSlave() = default;
    // False: the device does not acknowledge this transfer (the host sees a device error).
    virtual bool Acknowledges(uint8_t command, bool read) {
        (void)command, (void)read;
        return true;
    }
    virtual void SendByte(uint8_t command) { (void)command; }
    virtual uint8_t ReadByte(uint8_t command) = 0;
    virtual void WriteByte(uint8_t command, uint8_t value) = 0;
    // Low byte at the command, high byte at the next one.
    virtual uint16_t ReadWord(uint8_t command) {
        return static_cast<uint16_t>(ReadByte(command) | ReadByte(uint8_t(command + 1)) << 8);
    }
    virtual void WriteWord(uint8_t command, uint16_t value) {
        WriteByte(command, static_cast<uint8_t>(value));
        WriteByte(static_cast<uint8_t>(command + 1), static_cast<uint8_t>(value >> 8));
    }
    // The bytes of a block read; their number is the count the device answers.
    virtual std::vector<uint8_t> ReadBlock(uint8_t command) = 0;
    virtual void WriteBlock(uint8_t command, const std::vector<uint8_t>& bytes) = 0;
};

class SmbusRegisterSlave : public SmbusSlave {
  public:
    uint8_t ReadByte(uint8_t command) override { return regs_[command]; }
    void WriteByte(uint8_t command, uint8_t value) override { regs_[command] = value; }
    // SetBlockReadLength() registers from the command on (wrapping at 0xFF).
    std::vector<uint8_t> ReadBlock(uint8_t command) override {
        std::vector<uint8_t> out;
        for (unsigned i = 0; i < blockReadLength_; ++i) out.push_back(regs_[uint8_t(command + i)]);
        return out;
    }
    void WriteBlock(uint8_t command, const std::vector<uint8_t>& bytes) override {
        for (size_t i = 0; i < bytes.size(); ++i) regs_[uint8_t(command + i)] = bytes[i];
    }

    uint8_t Reg(uint8_t index) const { return regs_[index]; }
    void SetReg(uint8_t index, uint8_t value) { regs_[index] = value; }
    std::array<uint8_t, 256>& Regs() { return regs_; }
    const std::array<uint8_t, 256>& Regs() const { return regs_; }
    void SetBlockReadLength(unsigned length) { blockReadLength_ = length; }

  private:
    std::array<uint8_t, 256> regs_{};
    unsigned blockReadLength_ = 32;
};

}  // namespace board
