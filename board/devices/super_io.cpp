#include "board/devices/super_io.h"

#include "board/devices/super_io_gpio.h"
#include "board/machine/byte_codec.h"
#include "board/machine/virtual_clock.h"

namespace board {

SuperIo::SuperIo() = default;

// The clock keeps its listener after the chip is gone; the listener shares the flag cleared here
// and then does nothing. The bus must still exist at this point if the chip was attached.
SuperIo::~SuperIo() {
    *alive_ = false;
    if (bus_ != nullptr) bus_->Detach(this);
}

void SuperIo::Attach(PortBus& bus) {
    bus_ = &bus;
    bus.Attach(kIndexPort, 2, this);
}

void SuperIo::AttachClock(VirtualClock& clock) {
    // Starting from the current time keeps the time before attachment out of the countdown.
    lastMs_ = clock.NowMs();
    clock.OnAdvance([this, alive = alive_](uint64_t now) {
        if (*alive) Advance(now);
    });
}

// Registers below 0x30 are global, so the device number is ignored for them. A device never
// written reads 0 and gets no bank.
uint8_t SuperIo::Reg(uint8_t device, uint8_t r) const {
    if (r < globals_.size()) return globals_[r];
    auto it = devices_.find(device);
    return it == devices_.end() ? 0 : it->second[r];
}

void SuperIo::SetReg(uint8_t device, uint8_t r, uint8_t value) {
    if (r < globals_.size()) {
        globals_[r] = value;
    } else {
        // The first write to a device creates its zero-filled bank, which Save then includes.
        devices_[device][r] = value;
    }
}

void SuperIo::SetChipId(uint16_t id) {
    globals_[0x20] = static_cast<uint8_t>(id >> 8);
    globals_[0x21] = static_cast<uint8_t>(id);
}

void SuperIo::SetBehaviour(uint8_t device, std::unique_ptr<SuperIoDevice> behaviour) {
    behaviours_[device] = std::move(behaviour);
}

uint32_t SuperIo::PortRead(uint16_t port, unsigned) {
    if (!present_ || !configMode_) return 0xFF;
    return port == kIndexPort ? index_ : ReadData();
}

void SuperIo::PortWrite(uint16_t port, uint32_t value, unsigned) {
    uint8_t v = static_cast<uint8_t>(value);
    if (!present_) return;
    if (port == kIndexPort) {
        if (!configMode_) {
            // Needs two 0x87 writes in a row on the index port: the first sets keyHalf_, the
            // second enters the mode, any other value starts over. configMode_ must be computed
            // first, as it uses the old keyHalf_.
            configMode_ = keyHalf_ && v == kEnterKey;
            keyHalf_ = !configMode_ && v == kEnterKey;
            return;
        }
        if (v == kExitKey) {
            configMode_ = false;
            keyHalf_ = false;
            return;
        }
        index_ = v;
        return;
    }
    if (configMode_) WriteData(v);
}

uint8_t SuperIo::ReadData() {
    if (index_ < globals_.size()) return globals_[index_];
    uint8_t device = SelectedDevice();
    uint8_t stored = Reg(device, index_);
    auto it = behaviours_.find(device);
    // The behaviour sees the stored value; for a pin data register the view below then replaces
    // the input bits of its answer.
    const uint8_t value = it == behaviours_.end() ? stored : it->second->Read(index_, stored);
    return DataRegisterView(device, index_, value);
}

uint8_t SuperIo::DataRegisterView(uint8_t device, uint8_t r, uint8_t latch) const {
    const std::optional<uint8_t> group = sio::GroupOfDataRegister(device, r);
    if (!group) return latch;
    const uint8_t inputs = Reg(device, sio::kGpioGroups[*group].directionRegister);
    // With latch 0xAF, direction 0xF0 and external levels 0x50, the outputs give 0x0F and the
    // inputs 0x50, so 0x5F is read.
    return static_cast<uint8_t>((latch & ~inputs) | (externalLevels_[*group] & inputs));
}

void SuperIo::SetPresent(bool present) {
    present_ = present;
    // A chip that comes back needs the full key again; its registers are kept.
    if (!present_) configMode_ = keyHalf_ = false;
}

bool SuperIo::SetExternalLevel(unsigned pin, bool high) {
    const auto split = sio::SplitPin(pin);
    // Pin 43 is group 4, bit 3, mask 0x08; pin 48 has no bit and is refused. A level set on an
    // output pin is stored and shows once the pin becomes an input.
    if (!split) return false;
    const uint8_t mask = static_cast<uint8_t>(1u << split->second);
    uint8_t& levels = externalLevels_[split->first];
    levels = static_cast<uint8_t>(high ? (levels | mask) : (levels & ~mask));
    return true;
}

bool SuperIo::PinIsInput(unsigned pin) const {
    const auto split = sio::SplitPin(pin);
    if (!split) return false;
    const sio::GpioGroup& g = sio::kGpioGroups[split->first];
    return (Reg(g.device, g.directionRegister) >> split->second) & 1;
}

bool SuperIo::PinLevel(unsigned pin) const {
    const auto split = sio::SplitPin(pin);
    if (!split) return false;
    const sio::GpioGroup& g = sio::kGpioGroups[split->first];
    const uint8_t view = DataRegisterView(g.device, g.dataRegister, Reg(g.device, g.dataRegister));
    return (view >> split->second) & 1;
}

namespace {
// Version 2 adds the time the watchdog has counted against its current unit, so that a count
// in seconds goes on across commands.
constexpr uint32_t kSuperIoStateVersion = 2;
constexpr uint32_t kSuperIoStateWithoutWatchdogTime = 1;
}  // namespace

std::vector<uint8_t> SuperIo::Save() const {
    ByteWriter w;
    w.U32(kSuperIoStateVersion);
    w.U8(present_ ? 1 : 0);
    w.GetBytes(globals_.data(), globals_.size());
    w.GetBytes(externalLevels_.data(), externalLevels_.size());
    w.U32(static_cast<uint32_t>(devices_.size()));
    for (const auto& [device, regs] : devices_) {
        w.U8(device);
        w.GetBytes(regs.data(), regs.size());
    }
    w.U32(static_cast<uint32_t>(watchdogMs_));
    return w.Take();
}

std::string SuperIo::Load(const std::vector<uint8_t>& blob) {
    ByteReader r(blob);
    uint32_t version = 0, count = 0;
    uint8_t present = 0;
    decltype(globals_) globals{};
    decltype(externalLevels_) levels{};
    if (!r.U32(version) ||
        (version != kSuperIoStateVersion && version != kSuperIoStateWithoutWatchdogTime))
        return "unknown Super I/O state version";
    r.U8(present);
    r.GetBytes(globals.data(), globals.size());
    r.GetBytes(levels.data(), levels.size());
    r.U32(count);
    const uint64_t tail = version == kSuperIoStateVersion ? 4 : 0;
    if (!r.Ok() || r.Remaining() != uint64_t{count} * 257 + tail)
        return "size does not match its device count";
    std::map<uint8_t, std::array<uint8_t, 0x100>> devices;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t device = 0;
        r.U8(device);
        r.GetBytes(devices[device].data(), 0x100);
    }
    uint32_t watchdogMs = 0;
    if (tail != 0) r.U32(watchdogMs);
    watchdogMs_ = watchdogMs;
    present_ = present != 0;
    globals_ = globals;
    externalLevels_ = levels;
    devices_ = std::move(devices);
    return {};
}

void SuperIo::WriteData(uint8_t value) {
    if (index_ < globals_.size()) {
        globals_[index_] = value;
        return;
    }
    uint8_t device = SelectedDevice();
    uint8_t old = Reg(device, index_);
    if (device == kWatchdogDevice && index_ == kWatchdogStatus) {
        // A write can keep or clear the time-out bit but not set it: over an old 0x00, 0xFF is
        // stored as 0xEF.
        value =
            static_cast<uint8_t>((value & ~0x10) | (old & value & 0x10));  // status: write 0 clears
    }
    auto it = behaviours_.find(device);
    if (it != behaviours_.end()) value = it->second->Write(index_, old, value);
    // A new count starts with a whole unit, dropping the part already elapsed.
    if (device == kWatchdogDevice && index_ == kWatchdogCount) watchdogMs_ = 0;
    SetReg(device, index_, value);
}

bool SuperIo::WatchdogRunning() const {
    return (Reg(kWatchdogDevice, 0x30) & 0x01) != 0 && WatchdogCount() != 0;
}

void SuperIo::Advance(uint64_t nowMs) {
    // A clock that steps back counts as no elapsed time instead of a huge unsigned difference.
    uint64_t elapsed = nowMs > lastMs_ ? nowMs - lastMs_ : 0;
    lastMs_ = nowMs;
    if (!WatchdogRunning()) {
        watchdogMs_ = 0;
        return;
    }
    uint64_t unit = (Reg(kWatchdogDevice, kWatchdogControl) & 0x08) != 0 ? 60000 : 1000;
    watchdogMs_ += elapsed;
    // One call may cover several units: count 3 in seconds with 2500 ms elapsed leaves count 1 and
    // 500 ms carried over. The loop ends at 0, so an expiry is counted once.
    while (watchdogMs_ >= unit && WatchdogCount() != 0) {
        watchdogMs_ -= unit;
        uint8_t count = static_cast<uint8_t>(WatchdogCount() - 1);
        SetReg(kWatchdogDevice, kWatchdogCount, count);
        if (count == 0) {
            // Uses SetReg because WriteData would mask out a newly set time-out bit.
            SetReg(kWatchdogDevice, kWatchdogStatus,
                   static_cast<uint8_t>(Reg(kWatchdogDevice, kWatchdogStatus) | 0x10));
            ++expiries_;
        }
    }
}

}  // namespace board
