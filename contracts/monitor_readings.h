#pragma once
// The readings of the Super I/O chip's hardware monitor, as the board's sensors give them and
// every driver of the chip reads them (the item provider, the hwmon bridge): a flat byte window
// at I/O port 0xA00 + register, with temperatures in whole degrees Celsius (two's
// complement), fan speeds in rpm (high byte at the fan output's tach register, low byte next;
// see fan_controller.h) and voltages as counts at the monitor's pins, scaled up through each
// channel's divider. Each reading names the item of the provider that reports it.
// Freestanding, header-only.
#include <array>
#include <cstdint>

#include "contracts/fan_controller.h"

namespace contracts::monitor {

inline constexpr uint16_t kWindowPort = 0xA00;

inline constexpr uint8_t kCpuTemperature = 0x71;
inline constexpr uint8_t kPackageTemperature = 0x52;
inline constexpr uint8_t kBoardTemperature = 0x10;

enum class ReadingKind : uint8_t { kTemperature, kFanSpeed, kVoltage };

struct Reading {
    uint32_t item;  // the provider's item
    ReadingKind kind;
    uint8_t bank;  // the bank a driver of the banked registers would name; the window has none
    uint8_t reg;   // in the window (a fan: its high byte)
    uint32_t upperResistor;  // a voltage's divider (0, 0: the pin's voltage itself)
    uint32_t lowerResistor;
};

inline constexpr uint8_t kVoltageBank = 3;
inline constexpr uint32_t kCoreVoltageItem = 0x06020011;

inline constexpr std::array<Reading, 13> kReadings = {{
    {0x06030012, ReadingKind::kTemperature, 0, kCpuTemperature, 0, 0},      // CPU
    {0x06030015, ReadingKind::kTemperature, 0, kPackageTemperature, 0, 0},  // CPU Package
    {0x06030014, ReadingKind::kTemperature, 0, kBoardTemperature, 0, 0},    // MotherBoard
    // The fans in the order of the fan controller's outputs.
    {0x06040013, ReadingKind::kFanSpeed, 0, fan::kOutputs[0].tachRegister, 0, 0},  // CPU Fan
    {0x06040073, ReadingKind::kFanSpeed, 0, fan::kOutputs[1].tachRegister, 0, 0},  // Chassis Fan 1
    {0x06040083, ReadingKind::kFanSpeed, 0, fan::kOutputs[2].tachRegister, 0, 0},  // Chassis Fan 2
    {0x06040093, ReadingKind::kFanSpeed, 0, fan::kOutputs[3].tachRegister, 0, 0},  // Chassis Fan 3
    {0x060400A3, ReadingKind::kFanSpeed, 0, fan::kOutputs[4].tachRegister, 0, 0},  // AIO Pump
    {kCoreVoltageItem, ReadingKind::kVoltage, kVoltageBank, 0x00, 100, 909},
    {0x06020061, ReadingKind::kVoltage, kVoltageBank, 0x04, 11000, 1000},  // +12V
    {0x06020062, ReadingKind::kVoltage, kVoltageBank, 0x01, 12000, 3000},  // +5V
    {0x06020063, ReadingKind::kVoltage, kVoltageBank, 0x03, 0, 0},         // +3.3V
    {0x06020064, ReadingKind::kVoltage, kVoltageBank, 0x0A, 0, 0},         // DRAM Voltage
}};

// Tenths of a degree.
constexpr int32_t TemperatureTenths(uint8_t raw) { return static_cast<int8_t>(raw) * 10; }

// Slower than this the tach counts noise: the fan reads as stopped.
inline constexpr uint32_t kMinimumFanRpm = 165;
constexpr uint32_t FanRpm(uint8_t high, uint8_t low) {
    const uint32_t rpm = uint32_t{high} * 256 + low;
    return rpm >= kMinimumFanRpm ? rpm : 0;
}

// Channels whose pin is scaled at 16 mV per count; the others at 8 mV.
constexpr bool SixteenMillivoltChannel(uint8_t reg) {
    constexpr uint8_t kChannels[] = {0x02, 0x03, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x10};
    for (const uint8_t channel : kChannels) {
        if (channel == reg) return true;
    }
    return false;
}

// Millivolts at the rail: the pin's voltage through the divider (upper r2, lower r3, less the
// reference term r1 * r2 / r3), rounded half up. The core voltage reads a count of 0 as 1.
constexpr uint32_t Millivolts(uint8_t reg, uint8_t raw, uint32_t r1, uint32_t r2, uint32_t r3,
                              bool zeroCountsAsOne) {
    const uint32_t counts = raw == 0 && zeroCountsAsOne ? 1 : raw;
    const uint32_t pin = counts * (SixteenMillivoltChannel(reg) ? 16 : 8);
    if (r3 == 0) return pin;  // no divider, or an upper resistor alone, which divides nothing
    uint32_t value = (r2 + r3) * pin / r3 - r1 * r2 / r3;
    const uint32_t remainder = ((r2 + r3) * pin - r1 * r2) % r3;
    if (remainder >= (r3 >> 1)) value += 1;
    return value;
}

}  // namespace contracts::monitor
