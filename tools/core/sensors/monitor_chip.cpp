/*
 * Reads and sets the hardware monitor through two paths: sensor values come from a window of
 * ports, fan settings from banked registers by way of MonitorPorts. An output's number is checked
 * and then looked up in fan::kOutputs for its bank. Getters return nothing and setters false both
 * for a number out of range and for a chip that does not answer, so callers cannot tell the two
 * apart.
 */
#include "tools/core/sensors/monitor_chip.h"

#include <cstring>

#include "board/machine/machine.h"
#include "contracts/pch_gpio_communities.h"

namespace bsp::core {
namespace {

namespace fan = contracts::fan;
namespace monitor = contracts::monitor;

bool ValidOutput(unsigned output) { return output < fan::kOutputCount; }

}  // namespace

// Keeps references to the machine and its ports, so the machine must outlive this object.
MonitorChip::MonitorChip(board::Machine& machine) : machine_(machine), ports_(machine.Ports()) {}

// Asking the chip also selects bank 0, so a window read changes the bank register; MonitorPorts
// selects its bank anew on each access and is not disturbed.
std::optional<uint8_t> MonitorChip::Window(uint8_t reg) {
    // The window reads all ones without a chip, which is a valid count: ask the chip first.
    if (!ports_.Answers()) return std::nullopt;
    return static_cast<uint8_t>(machine_.Ports().Read(monitor::kWindowPort + reg, 1));
}

std::optional<int64_t> MonitorChip::Value(const monitor::Reading& reading) {
    const std::optional<uint8_t> raw = Window(reading.reg);
    if (!raw) return std::nullopt;
    switch (reading.kind) {
        case monitor::ReadingKind::kTemperature:
            // Tenths of a degree times 100 are millidegrees: 425 becomes 42500.
            return int64_t{monitor::TemperatureTenths(*raw)} * 100;
        case monitor::ReadingKind::kFanSpeed: {
            // A fan's count spans two registers, this one and the next; without the second there
            // is no speed to give.
            const std::optional<uint8_t> low = Window(static_cast<uint8_t>(reading.reg + 1));
            if (!low) return std::nullopt;
            return monitor::FanRpm(*raw, *low);
        }
        case monitor::ReadingKind::kVoltage:
            return monitor::Millivolts(reading.reg, *raw, 0, reading.upperResistor,
                                       reading.lowerResistor,
                                       reading.item == monitor::kCoreVoltageItem);
    }
    return std::nullopt;
}

std::optional<uint8_t> MonitorChip::Duty(unsigned output) {
    if (!ValidOutput(output)) return std::nullopt;
    return ports_.Read(fan::kOutputs[output].bank, fan::kDuty);
}

bool MonitorChip::SetDuty(unsigned output, uint8_t duty) {
    return ValidOutput(output) && ports_.Write(fan::kOutputs[output].bank, fan::kDuty, duty);
}

std::optional<bool> MonitorChip::Automatic(unsigned output) {
    if (!ValidOutput(output)) return std::nullopt;
    const std::optional<uint8_t> mode = ports_.Read(fan::kOutputs[output].bank, fan::kControlMode);
    if (!mode) return std::nullopt;
    // Each mode other than automatic counts as manual here.
    return *mode == fan::kModeAutomatic;
}

bool MonitorChip::SetAutomatic(unsigned output, bool automatic) {
    return ValidOutput(output) && ports_.Write(fan::kOutputs[output].bank, fan::kControlMode,
                                               automatic ? fan::kModeAutomatic : fan::kModeManual);
}

bool MonitorChip::SetCurvePoint(unsigned output, unsigned point, int8_t celsius, uint8_t duty) {
    // The point is added to a register number, so one past the end would write to a register
    // outside the curve.
    if (!ValidOutput(output) || point >= fan::kCurvePoints) return false;
    const uint8_t bank = fan::kOutputs[output].bank;
    // The temperature goes first, and the duty is not written if that fails. A negative
    // temperature is stored as two's complement: -5 becomes 0xFB.
    return ports_.Write(bank, static_cast<uint8_t>(fan::kCurveTemperature + point), static_cast<uint8_t>(celsius)) &&
           ports_.Write(bank, static_cast<uint8_t>(fan::kCurveDuty + point), duty);
}

std::optional<bool> MonitorChip::SensePadHigh(uint32_t pad) {
    namespace pch = contracts::pch;
    const uint32_t group = pch::PadGroupOf(pad), index = pch::PadIndexOf(pad);
    // The group is tested before it is used as an index, and the pad against that group's own
    // count.
    if (group >= pch::kPadGroups.size() || index >= pch::kPadGroups[group].padCount)
        return std::nullopt;
    const pch::PadGroup& g = pch::kPadGroups[group];
    // The port id fills the bits from 16 up, and the pad's registers lie kPadStride bytes apart
    // from the group's base: index 3 is three strides in.
    const uint64_t address =
        pch::kPcrBase | uint64_t{g.pid} << 16 | (g.padConfigBase + pch::kPadStride * index);
    const uint8_t* dw0 = machine_.Map(address, 4);
    if (dw0 == nullptr) return std::nullopt;
    uint32_t value = 0;
    // Copied out before Unmap, since the mapped bytes are not to be used after it; memcpy also
    // spares the byte pointer an aligned cast.
    std::memcpy(&value, dw0, sizeof value);
    machine_.Unmap(address, 4);
    return (value & pch::kRxState) != 0;
}

std::optional<bool> MonitorChip::DrivesPwm(unsigned output) {
    if (!ValidOutput(output)) return std::nullopt;
    const std::optional<uint8_t> control =
        ports_.Read(fan::kOutputs[output].bank, fan::kOutputControl);
    if (!control) return std::nullopt;
    // Two register values settle the answer alone; with any other the sense pin decides, and an
    // output without such a pin counts as PWM.
    if (*control == fan::kOutputPwm) return true;
    if (*control == fan::kOutputDc) return false;
    // By sense: a four-pin fan pulls the header's pin high; the CPU header always has one.
    const uint32_t pad = fan::kOutputs[output].sensePad;
    if (pad == fan::kNoSensePad) return true;
    return SensePadHigh(pad);
}

// Writes one of the two fixed choices, after which DrivesPwm answers from the register and no
// longer looks at the sense pin.
bool MonitorChip::SetDrivesPwm(unsigned output, bool pwm) {
    return ValidOutput(output) && ports_.Write(fan::kOutputs[output].bank, fan::kOutputControl,
                                               pwm ? fan::kOutputPwm : fan::kOutputDc);
}

}  // namespace bsp::core
