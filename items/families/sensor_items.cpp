#include "items/families/sensor_items.h"

#include <array>

#include "contracts/monitor_readings.h"
#include "items/framework/firmware_variables.h"
#include "items/platform/global_lock.h"
#include "items/platform/hardware_access.h"

namespace hwitems {

namespace {

constexpr uint8_t kHardwareMonitorReading = 1;

constexpr SENSOR_DESC Entry(const contracts::monitor::Reading& r) {
    return SENSOR_DESC{
        r.item, 0, 0, r.bank, r.reg, 0, r.upperResistor, r.lowerResistor, kHardwareMonitorReading};
}

// The monitor's readings (contracts/monitor_readings.h), one entry per sensor item.
constexpr auto kSensorTable = [] {
    std::array<SENSOR_DESC, contracts::monitor::kReadings.size()> table{};
    for (size_t i = 0; i < table.size(); ++i) table[i] = Entry(contracts::monitor::kReadings[i]);
    return table;
}();

// Stands in for an unknown id, so constructors need no null test; such an item ends up with
// register 0 and kind 0.
constexpr SENSOR_DESC kNoEntry = {};

constexpr uint32_t kDefaultFanMinimum = 200;

uint8_t WindowByte(uint8_t reg) {
    return PortReadByte(static_cast<uint16_t>(contracts::monitor::kWindowPort + reg));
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

int32_t ScaleTemperature(uint8_t raw) { return contracts::monitor::TemperatureTenths(raw); }

uint32_t ScaleFanSpeed(uint8_t high, uint8_t low) { return contracts::monitor::FanRpm(high, low); }

uint32_t ScaleVoltage(uint8_t reg, uint8_t raw, uint32_t r1, uint32_t r2, uint32_t r3,
                      bool zeroCountsAsOne) {
    return contracts::monitor::Millivolts(reg, raw, r1, r2, r3, zeroCountsAsOne);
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
        // A stored 3 means 400 rpm, while 0 means no limit.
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
                     static_cast<uint32_t>(r3_), info_.id == contracts::monitor::kCoreVoltageItem);
    itemStatus->status = ITEM_STATUS_OK;
}

}  // namespace hwitems
