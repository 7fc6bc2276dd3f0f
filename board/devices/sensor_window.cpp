/*
 * Holds 256 register bytes and serves them read-only on the port bus, joining bytes into wider
 * reads with the lowest port in the lowest bits. The refresh callback runs before the bytes are
 * fetched, so one port read sees updated values; the direct getters do not call it.
 */
#include "board/devices/sensor_window.h"

#include <algorithm>

namespace board {

SensorWindow::SensorWindow(PortBus& bus) : bus_(bus) {
    bus_.attach(kBasePort, static_cast<uint16_t>(kSize), this);
}

SensorWindow::~SensorWindow() { bus_.detach(this); }

uint32_t SensorWindow::portRead(uint16_t port, unsigned size) {
    if (refresh_) refresh_();
    uint32_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
        // A four-byte read at 0xAFE returns registers 0xFE and 0xFF, then two bytes of 0xFF.
        const unsigned index = port - kBasePort + i;
        const uint8_t byte = index < kSize ? regs_[index] : 0xFF;
        value |= uint32_t{byte} << (8 * i);
    }
    return value;
}

void SensorWindow::portWrite(uint16_t, uint32_t, unsigned) {}

void SensorWindow::SetTemperature(uint8_t index, int celsius) {
    regs_[index] = static_cast<uint8_t>(std::clamp(celsius, -128, 127));
}

void SensorWindow::SetFanSpeed(uint8_t highIndex, uint32_t rpm) {
    rpm = std::min<uint32_t>(rpm, 0xFFFF);
    regs_[highIndex] = static_cast<uint8_t>(rpm >> 8);
    // The cast wraps the index, so a high byte at 0xFF pairs with register 0 and stays inside the
    // array.
    regs_[static_cast<uint8_t>(highIndex + 1)] = static_cast<uint8_t>(rpm);
}

uint32_t SensorWindow::FanSpeed(uint8_t highIndex) const {
    return uint32_t{regs_[highIndex]} << 8 | regs_[static_cast<uint8_t>(highIndex + 1)];
}

bool SensorWindow::Load(const std::vector<uint8_t>& blob) {
    if (blob.size() != kSize) return false;
    std::copy(blob.begin(), blob.end(), regs_.begin());
    return true;
}

}  // namespace board
