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

    uint32_t portRead(uint16_t port, unsigned size) override;
    void portWrite(uint16_t port, uint32_t value, unsigned size) override;

    uint16_t base() const { return base_; }
    uint16_t status() const { return status_; }
    uint16_t enable() const { return enable_; }
    uint32_t smiEnable() const { return smiEnable_; }
    // The operating system's side: whether it has enabled the global-lock interrupt.
    void setGlobalLockInterruptEnabled(bool on);
    void setStatus(uint16_t bits) { status_ |= bits; }
    // SCIs raised by a BIOS_RLS write, and a listener told of each.
    uint32_t biosReleaseCount() const { return biosReleases_; }
    void onBiosRelease(std::function<void()> listener) {
        biosReleaseListener_ = std::move(listener);
    }

  private:
    uint8_t readByte(uint16_t offset) const;
    void writeByte(uint16_t offset, uint8_t value);

    PortBus& bus_;
    uint16_t base_;
    uint16_t status_ = 0;
    uint16_t enable_ = 0;
    uint32_t smiEnable_ = 0x1;  // GBL_SMI_EN as firmware leaves it
    uint32_t biosReleases_ = 0;
    std::function<void()> biosReleaseListener_;
};

}  // namespace board
