#pragma once
// The PM1a event block of the chipset's power-management I/O space: PM1 status (16 bits,
// write 1 to clear) at +0, PM1 enable (16 bits) at +2, and the chipset's SMI enable register
// (32 bits) at +0x30, whose BIOS_RLS bit raises an SCI and sets GBL_STS when written as 1.
#include <cstdint>
#include <functional>

#include "board/machine/port_bus.h"

namespace board {

class PortBus;

class Pm1aEventBlock : public PortDevice {
  public:
    static constexpr uint16_t kStatusGbl = 0x20;    // GBL_STS
    static constexpr uint16_t kEnableGbl = 0x20;    // GBL_EN
    static constexpr uint32_t kBiosRelease = 0x80;  // BIOS_RLS in the SMI enable register
    static constexpr uint16_t kSmiEnableOffset = 0x30;

    Pm1aEventBlock(PortBus& bus, uint16_t base);
    ~Pm1aEventBlock() override;

    uint32_t PortRead(uint16_t port, unsigned size) override;
    void PortWrite(uint16_t port, uint32_t value, unsigned size) override;

    uint16_t Base() const { return base_; }
    uint16_t Status() const { return status_; }
    uint16_t Enable() const { return enable_; }
    uint32_t SmiEnable() const { return smiEnable_; }
    // The operating system's side: whether it has enabled the global-lock interrupt.
    void SetGlobalLockInterruptEnabled(bool on);
    void SetStatus(uint16_t bits) { status_ |= bits; }
    // SCIs raised by a BIOS_RLS write, and a listener told of each.
    uint32_t BiosReleaseCount() const { return biosReleases_; }
    void OnBiosRelease(std::function<void()> listener) {
        biosReleaseListener_ = std::move(listener);
    }

  private:
    uint8_t ReadByte(uint16_t offset) const;
    void WriteByte(uint16_t offset, uint8_t value);

    PortBus& bus_;
    uint16_t base_;
    uint16_t status_ = 0;
    uint16_t enable_ = 0;
    uint32_t smiEnable_ = 0x1;  // GBL_SMI_EN as firmware leaves it
    uint32_t biosReleases_ = 0;
    std::function<void()> biosReleaseListener_;
};

}  // namespace board
