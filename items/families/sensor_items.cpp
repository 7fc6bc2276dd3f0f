#include "items/families/sensor_items.h"

#include "items/framework/firmware_variables.h"
#include "items/platform/global_lock.h"
#include "items/platform/hardware_access.h"

namespace hwitems {

namespace {

constexpr uint8_t kHardwareMonitorReading = 1;
constexpr uint8_t kVoltageBank = 3;
constexpr uint32_t kCoreVoltageId = 0x06020011;

constexpr SENSOR_DESC Entry(uint32_t id, uint8_t bank, uint8_t reg, int64_t r2 = 0,
                            int64_t r3 = 0) {
    return SENSOR_DESC{id, 0, 0, bank, reg, 0, r2, r3, kHardwareMonitorReading};
}

constexpr SENSOR_DESC kSensorTable[] = {
    Entry(0x06030012, 0, 0x71),  // CPU
    Entry(0x06030015, 0, 0x52),  // CPU Package
    Entry(0x06030014, 0, 0x10),  // MotherBoard
    Entry(0x06040013, 0, 0x3C),  // CPU Fan (high byte; low byte at the next register)
    Entry(0x06040073, 0, 0x3A),  // Chassis Fan 1
    Entry(0x06040083, 0, 0x40),  // Chassis Fan 2
    Entry(0x06040093, 0, 0x42),  // Chassis Fan 3
    Entry(0x060400A3, 0, 0x44),  // AIO Pump
    Entry(kCoreVoltageId, kVoltageBank, 0x00, 100, 909),
    Entry(0x06020061, kVoltageBank, 0x04, 11000, 1000),  // +12V
    Entry(0x06020062, kVoltageBank, 0x01, 12000, 3000),  // +5V
    Entry(0x06020063, kVoltageBank, 0x03),               // +3.3V
    Entry(0x06020064, kVoltageBank, 0x0A),               // DRAM Voltage
};

constexpr SENSOR_DESC kNoEntry = {};

// Channels whose pin is scaled at 16 mV per count; the others at 8 mV.
bool SixteenMillivoltChannel(uint8_t reg) {
    constexpr uint8_t kChannels[] = {0x02, 0x03, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x10};
    for (uint8_t channel : kChannels) {
        if (channel == reg) return true;
    }
    return false;
}

constexpr uint32_t kMinimumFanSpeed = 165;
constexpr uint32_t kDefaultFanMinimum = 200;

uint8_t WindowByte(uint8_t reg) {
    return PortReadByte(static_cast<uint16_t>(kSensorWindowPort + reg));
}

const SENSOR_DESC& DescOrNone(uint32_t id) {
    const SENSOR_DESC* desc = FindSensorDesc(id);
    return desc != nullptr ? *desc : kNoEntry;
}

}  // namespace

const SENSOR_DESC* FindSensorDesc(uint32_t id) {
    for (const SENSOR_DESC& desc : kSensorTable) {
        if (desc.id == id) return &desc;
    }
    return nullptr;
}

int32_t ScaleTemperature(uint8_t raw) { return static_cast<int8_t>(raw) * 10; }

uint32_t ScaleFanSpeed(uint8_t high, uint8_t low) {
    const uint32_t rpm = uint32_t{high} * 256 + low;
    return rpm >= kMinimumFanSpeed ? rpm : 0;
}

uint32_t ScaleVoltage(uint8_t reg, uint8_t raw, uint32_t r1, uint32_t r2, uint32_t r3,
                      bool zeroCountsAsOne) {
    const uint32_t counts = raw == 0 && zeroCountsAsOne ? 1 : raw;
    const uint32_t pin = counts * (SixteenMillivoltChannel(reg) ? 16 : 8);
    if (r2 == 0 && r3 == 0) return pin;
    if (r3 == 0) return pin;  // an upper resistor alone divides nothing
    uint32_t value = (r2 + r3) * pin / r3 - r1 * r2 / r3;
    const uint32_t remainder = ((r2 + r3) * pin - r1 * r2) % r3;
    if (remainder >= (r3 >> 1)) value += 1;
    return value;
}

C_TEMPERATURE_SENSOR::C_TEMPERATURE_SENSOR(const ITEM_INFO& info) : C_ITEM(info) {
    const SENSOR_DESC& desc = DescOrNone(info.id);
    bank_ = desc.bank;
    register_ = desc.reg;
    kind_ = desc.kind;
}

void C_TEMPERATURE_SENSOR::GetItem(ITEM_STATUS* itemStatus) {
    const GlobalLockHolder lock;
    if (!lock) return;
    itemStatus->value = static_cast<uint32_t>(ScaleTemperature(WindowByte(register_)));
    itemStatus->status = ITEM_STATUS_OK;
}

C_FAN_SPEED_SENSOR::C_FAN_SPEED_SENSOR(const ITEM_INFO& info, uint32_t fanSetupOffset)
    : C_ITEM(info) {
    const SENSOR_DESC& desc = DescOrNone(info.id);
    lowRegister_ = static_cast<uint8_t>(desc.reg + 1);
    highRegister_ = desc.reg;
    bank_ = desc.bank;
    kind_ = desc.kind;
    r2_ = static_cast<int32_t>(desc.r2);
    // The low-speed limit the firmware keeps for this fan; a byte that cannot be read leaves
    // the default limit rather than claiming "no limit".
    info_.minimum = kDefaultFanMinimum;
    uint32_t setting = 0;
    if (ReadFirmwareVariable(kFanSetupVariable.name, kFanSetupVariable.guid, fanSetupOffset, 1,
                             &setting) == kMailboxSuccess) {
        info_.minimum = setting != 0 ? (setting + 1) * 100 : 0;
    }
}

void C_FAN_SPEED_SENSOR::GetItem(ITEM_STATUS* itemStatus) {
    const GlobalLockHolder lock;
    if (!lock) return;
    const uint8_t high = WindowByte(highRegister_);  // high byte first
    const uint8_t low = WindowByte(lowRegister_);
    itemStatus->value = ScaleFanSpeed(high, low);
    itemStatus->status = ITEM_STATUS_OK;
}

C_VOLTAGE_SENSOR::C_VOLTAGE_SENSOR(const ITEM_INFO& info) : C_ITEM(info) {
    const SENSOR_DESC& desc = DescOrNone(info.id);
    nextRegister_ = static_cast<uint8_t>(desc.reg + 1);
    register_ = desc.reg;
    kind_ = desc.kind;
    r1_ = static_cast<int32_t>(desc.r1);
    r2_ = static_cast<int32_t>(desc.r2);
    r3_ = static_cast<int32_t>(desc.r3);
}

void C_VOLTAGE_SENSOR::GetItem(ITEM_STATUS* itemStatus) {
    const GlobalLockHolder lock;
    if (!lock) return;
    const uint8_t raw = WindowByte(register_);
    itemStatus->value =
        ScaleVoltage(register_, raw, static_cast<uint32_t>(r1_), static_cast<uint32_t>(r2_),
                     static_cast<uint32_t>(r3_), info_.id == kCoreVoltageId);
    itemStatus->status = ITEM_STATUS_OK;
}

}  // namespace hwitems
