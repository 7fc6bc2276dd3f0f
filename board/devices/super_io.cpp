#include "board/devices/super_io.h"

#include "board/machine/virtual_clock.h"

namespace board {

SuperIo::SuperIo() = default;

SuperIo::~SuperIo() {
    *alive_ = false;
    if (bus_ != nullptr) bus_->detach(this);
}

void SuperIo::attach(PortBus& bus) {
    bus_ = &bus;
    bus.attach(kIndexPort, 2, this);
}

void SuperIo::attachClock(VirtualClock& clock) {
    lastMs_ = clock.nowMs();
    clock.onAdvance([this, alive = alive_](uint64_t now) {
        if (*alive) advance(now);
    });
}

uint8_t SuperIo::reg(uint8_t device, uint8_t r) const {
    if (r < globals_.size()) return globals_[r];
    auto it = devices_.find(device);
    return it == devices_.end() ? 0 : it->second[r];
}

void SuperIo::setReg(uint8_t device, uint8_t r, uint8_t value) {
    if (r < globals_.size()) {
        globals_[r] = value;
    } else {
        devices_[device][r] = value;
    }
}

void SuperIo::setChipId(uint16_t id) {
    globals_[0x20] = static_cast<uint8_t>(id >> 8);
    globals_[0x21] = static_cast<uint8_t>(id);
}

void SuperIo::setBehaviour(uint8_t device, std::unique_ptr<SuperIoDevice> behaviour) {
    behaviours_[device] = std::move(behaviour);
}

uint32_t SuperIo::portRead(uint16_t port, unsigned) {
    if (!configMode_) return 0xFF;
    return port == kIndexPort ? index_ : readData();
}

void SuperIo::portWrite(uint16_t port, uint32_t value, unsigned) {
    uint8_t v = static_cast<uint8_t>(value);
    if (port == kIndexPort) {
        if (!configMode_) {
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
    if (configMode_) writeData(v);
}

uint8_t SuperIo::readData() {
    if (index_ < globals_.size()) return globals_[index_];
    uint8_t device = selectedDevice();
    uint8_t stored = reg(device, index_);
    auto it = behaviours_.find(device);
    return it == behaviours_.end() ? stored : it->second->read(index_, stored);
}

void SuperIo::writeData(uint8_t value) {
    if (index_ < globals_.size()) {
        globals_[index_] = value;
        return;
    }
    uint8_t device = selectedDevice();
    uint8_t old = reg(device, index_);
    if (device == kWatchdogDevice && index_ == kWatchdogStatus) {
        value =
            static_cast<uint8_t>((value & ~0x10) | (old & value & 0x10));  // status: write 0 clears
    }
    auto it = behaviours_.find(device);
    if (it != behaviours_.end()) value = it->second->write(index_, old, value);
    if (device == kWatchdogDevice && index_ == kWatchdogCount) watchdogMs_ = 0;
    setReg(device, index_, value);
}

bool SuperIo::watchdogRunning() const {
    return (reg(kWatchdogDevice, 0x30) & 0x01) != 0 && watchdogCount() != 0;
}

void SuperIo::advance(uint64_t nowMs) {
    uint64_t elapsed = nowMs > lastMs_ ? nowMs - lastMs_ : 0;
    lastMs_ = nowMs;
    if (!watchdogRunning()) {
        watchdogMs_ = 0;
        return;
    }
    uint64_t unit = (reg(kWatchdogDevice, kWatchdogControl) & 0x08) != 0 ? 60000 : 1000;
    watchdogMs_ += elapsed;
    while (watchdogMs_ >= unit && watchdogCount() != 0) {
        watchdogMs_ -= unit;
        uint8_t count = static_cast<uint8_t>(watchdogCount() - 1);
        setReg(kWatchdogDevice, kWatchdogCount, count);
        if (count == 0) {
            setReg(kWatchdogDevice, kWatchdogStatus,
                   static_cast<uint8_t>(reg(kWatchdogDevice, kWatchdogStatus) | 0x10));
            ++expiries_;
        }
    }
}

}  // namespace board
