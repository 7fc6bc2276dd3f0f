#pragma once
// The board's Super I/O chip as seen through its configuration ports 0x2E (index) and 0x2F
// (data): configuration mode entered with 0x87 written twice to the index port and left with
// 0xAA; global registers 0x00-0x2F (0x07 selects the logical device); per-device registers
// 0x30-0xFF. Outside configuration mode the data port reads 0xFF and ignores writes.
//
// Logical devices may be given a behaviour for registers with side effects; all others are
// plain storage. Logical device 0x08 carries the watchdog: register 0x30 bit 0 activates it,
// 0xF6 is the count (0 stops it), 0xF7 bit 4 is the time-out status; it counts down in
// seconds, or minutes when 0xF5 bit 3 is set, on the machine's virtual clock.
//
// The general-purpose pin groups (super_io_gpio.h): a data register read gives the latch for
// output pins and the external level a test sets for input pins. A chip made absent never
// enters configuration mode and reads 0xFF.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/machine/port_bus.h"

namespace board {

class VirtualClock;

class SuperIoDevice {
  public:
    virtual ~SuperIoDevice() = default;
    // Called with the stored value; the result is what the port reads.
    virtual uint8_t Read(uint8_t reg, uint8_t stored) {
        (void)reg;
        return stored;
    }
    // The value to store for a write (the chip may keep some bits).
    virtual uint8_t Write(uint8_t reg, uint8_t old, uint8_t value) {
        (void)reg, (void)old;
        return value;
    }
};

class SuperIo : public PortDevice {
  public:
    static constexpr uint16_t kIndexPort = 0x2E;
    static constexpr uint16_t kDataPort = 0x2F;
    static constexpr uint8_t kEnterKey = 0x87;
    static constexpr uint8_t kExitKey = 0xAA;
    static constexpr uint8_t kDeviceSelect = 0x07;
    static constexpr uint8_t kWatchdogDevice = 0x08;
    static constexpr uint8_t kWatchdogControl = 0xF5;
    static constexpr uint8_t kWatchdogCount = 0xF6;
    static constexpr uint8_t kWatchdogStatus = 0xF7;

    SuperIo();
    ~SuperIo() override;

    void Attach(PortBus& bus);
    // Lets the watchdog count on the clock.
    void AttachClock(VirtualClock& clock);

    uint32_t PortRead(uint16_t port, unsigned size) override;
    void PortWrite(uint16_t port, uint32_t value, unsigned size) override;

    bool InConfigMode() const { return configMode_; }
    uint8_t SelectedDevice() const { return globals_[kDeviceSelect]; }
    // Board-side register access (no configuration sequence).
    uint8_t Global(uint8_t reg) const { return globals_[reg]; }
    void SetGlobal(uint8_t reg, uint8_t value) { globals_[reg] = value; }
    uint8_t Reg(uint8_t device, uint8_t reg) const;
    void SetReg(uint8_t device, uint8_t reg, uint8_t value);
    void SetChipId(uint16_t id);
    void SetBehaviour(uint8_t device, std::unique_ptr<SuperIoDevice> behaviour);

    // Fault: an absent chip ignores the key and reads 0xFF.
    void SetPresent(bool present);
    bool Present() const { return present_; }
    // The level outside the chip on an input pin (group * 10 + bit); false for no such pin.
    bool SetExternalLevel(unsigned pin, bool high);
    // The level the pin's data bit shows: the latch of an output, the outside of an input.
    bool PinLevel(unsigned pin) const;
    bool PinIsInput(unsigned pin) const;

    // Persistent form: presence, global and device registers, external levels.
    std::vector<uint8_t> Save() const;
    std::string Load(const std::vector<uint8_t>& blob);

    bool WatchdogRunning() const;
    uint8_t WatchdogCount() const { return Reg(kWatchdogDevice, kWatchdogCount); }
    bool WatchdogTimedOut() const { return (Reg(kWatchdogDevice, kWatchdogStatus) & 0x10) != 0; }
    // Time-outs so far (each would reset the machine).
    int WatchdogExpiries() const { return expiries_; }
    // Elapsed time: the watchdog counts down whole units.
    void Advance(uint64_t nowMs);

  private:
    uint8_t ReadData();
    void WriteData(uint8_t value);

    uint8_t DataRegisterView(uint8_t device, uint8_t reg, uint8_t latch) const;

    std::array<uint8_t, 0x30> globals_{};
    std::array<uint8_t, 10> externalLevels_{};  // one byte per pin group
    bool present_ = true;
    std::map<uint8_t, std::array<uint8_t, 0x100>> devices_;
    std::map<uint8_t, std::unique_ptr<SuperIoDevice>> behaviours_;
    PortBus* bus_ = nullptr;
    bool configMode_ = false;
    bool keyHalf_ = false;  // one 0x87 seen
    uint8_t index_ = 0;
    uint64_t watchdogMs_ = 0;  // time already counted against the current unit
    uint64_t lastMs_ = 0;
    int expiries_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the clock listener
};

}  // namespace board
