#pragma once
// The fan controller in the Super I/O chip's hardware monitor, as a driver reaches it through
// the monitor's index/data ports (bank select at index 0x4E of every bank): one bank of
// registers per fan output, a bank of software-fed temperatures, and the fan speeds in the
// readings window (I/O port 0xA00 + register, high byte first). The chip model and every
// driver of it (the item provider, the hwmon bridge) share these numbers. Freestanding.
#include <cstdint>

namespace contracts::fan {

// In an output's bank.
inline constexpr uint8_t kSourceSelect = 0x00;  // bits 0-4: the temperature source it follows
inline constexpr uint8_t kSourceSelectMask = 0x1F;
inline constexpr uint8_t kControlMode = 0x01;    // kModeManual or kModeAutomatic
inline constexpr uint8_t kModeManual = 0x00;     // the output drives the duty last written
inline constexpr uint8_t kModeAutomatic = 0x01;  // the chip sets the duty from its curve
// How the output drives its header, in the firmware's fan-setup encoding: by the header's
// mode-sense pin (high: a four-pin PWM fan is plugged in), PWM on a steady 12 V, or a DC
// voltage of 12 V times the duty.
inline constexpr uint8_t kOutputControl = 0x02;
inline constexpr uint8_t kOutputBySense = 0x00;
inline constexpr uint8_t kOutputPwm = 0x01;
inline constexpr uint8_t kOutputDc = 0x02;
// 0-255. Reads the duty the output drives now; a write sets the duty of the manual mode (in
// the automatic mode the chip overwrites it from the curve).
inline constexpr uint8_t kDuty = 0x03;
// The automatic mode's curve: four points of temperature (degrees Celsius, two's
// complement, rising) and duty; below the first point the first duty, above the last the
// last, linear in between.
inline constexpr unsigned kCurvePoints = 4;
inline constexpr uint8_t kCurveTemperature = 0x04;  // 0x04-0x07
inline constexpr uint8_t kCurveDuty = 0x08;         // 0x08-0x0B
inline constexpr uint8_t kSecondSource = 0x1D;      // bits 0-4
inline constexpr uint8_t kThirdSource = 0x1E;       // bits 0-4
inline constexpr uint8_t kMultiSource = 0x1F;       // bit 0: follow the hottest of the three

// Temperature source codes.
inline constexpr uint8_t kSourceBoard = 0x01;
inline constexpr uint8_t kSourceSoftware = 0x0B;  // the output's register in the software bank
inline constexpr uint8_t kSourcePackage = 0x10;
inline constexpr uint8_t kSourceCpu = 0x1C;
inline constexpr uint8_t kSourceUnused = 0x1F;

inline constexpr uint8_t kSoftwareTemperatureBank = 0x0C;

// Super I/O logical device 0x0D register 0xE1: the headers' low-speed circuits, one bit each.
inline constexpr uint8_t kLowSpeedDevice = 0x0D;
inline constexpr uint8_t kLowSpeedRegister = 0xE1;

inline constexpr uint32_t kNoSensePad = 0xFFFFFFFF;

// The five outputs, in the order of the board's fan headers.
struct FanOutput {
    uint8_t bank;
    uint8_t tachRegister;  // high byte of the speed in the readings window; the low byte next
    uint8_t lowSpeedBit;   // in the low-speed register; 0: no low-speed circuit
    uint8_t softwareTemperatureRegister;  // in the software bank; 0: none
    uint32_t sensePad;  // chipset pad (group << 16 | pad) of the mode-sense pin, or kNoSensePad
};

inline constexpr unsigned kOutputCount = 5;
inline constexpr FanOutput kOutputs[kOutputCount] = {
    {0x02, 0x3C, 0x00, 0x00, kNoSensePad},  // CPU fan
    {0x01, 0x3A, 0x01, 0x2F, 0x080B000D},   // chassis fan 1
    {0x08, 0x40, 0x08, 0x35, 0x08070011},   // chassis fan 2
    {0x09, 0x42, 0x10, 0x37, 0x080B0009},   // chassis fan 3
    {0x0A, 0x44, 0x00, 0x39, 0x08050015},   // AIO pump
};

}  // namespace contracts::fan
