#pragma once
// The monitored readings of chain 5: temperatures, fan speeds and voltages read from the
// hardware monitor's flat byte window (register r at I/O port 0xA00 + r), each under the ACPI
// global lock and already scaled (tenths of a degree Celsius, rpm, millivolts). Read-only:
// SetItem is the base operation.
#include <cstdint>

#include "contracts/monitor_readings.h"
#include "items/framework/item.h"

namespace hwitems {

inline constexpr uint16_t kSensorWindowPort = contracts::monitor::kWindowPort;

#pragma pack(push, 1)
// Where a reading comes from and how a voltage channel is scaled; one constant table entry
// per sensor item.
struct SENSOR_DESC {
    uint32_t id;
    int64_t lowLimit;   // not read by the items
    int64_t highLimit;  // not read by the items
    uint8_t bank;       // copied, not used for the read
    uint8_t reg;        // register r; a fan's high byte
    int64_t r1;         // divider reference term
    int64_t r2;         // upper divider resistor (0: no divider)
    int64_t r3;         // lower divider resistor (0: no divider)
    uint8_t kind;       // 1: hardware-monitor reading
};
static_assert(sizeof(SENSOR_DESC) == 47);

// The entry for id; null when the table has none.
const SENSOR_DESC* FindSensorDesc(uint32_t id);

class C_TEMPERATURE_SENSOR : public C_ITEM {
  public:
    explicit C_TEMPERATURE_SENSOR(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* itemStatus) override;

  private:
    uint8_t bank_ = 0;
    uint8_t register_ = 0;
    uint8_t kind_ = 0;
};

class C_FAN_SPEED_SENSOR : public C_ITEM {
  public:
    // fanSetupOffset: the fan's low-speed byte in its fan setup record.
    C_FAN_SPEED_SENSOR(const ITEM_INFO& info, uint32_t fanSetupOffset);
    void GetItem(ITEM_STATUS* itemStatus) override;

  private:
    uint8_t lowRegister_ = 0;
    uint8_t highRegister_ = 0;
    uint8_t bank_ = 0;
    uint8_t kind_ = 0;
    int32_t r2_ = 0;
};

class C_VOLTAGE_SENSOR : public C_ITEM {
  public:
    explicit C_VOLTAGE_SENSOR(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* itemStatus) override;

  private:
    uint8_t nextRegister_ = 0;  // not read
    uint8_t register_ = 0;
    uint8_t kind_ = 0;
    int32_t r1_ = 0;
    int32_t r2_ = 0;
    int32_t r3_ = 0;
};
#pragma pack(pop)

// The scaling rules, for the items and for anyone who shows raw readings.
int32_t ScaleTemperature(uint8_t raw);  // tenths of a degree
uint32_t ScaleFanSpeed(uint8_t high, uint8_t low);
uint32_t ScaleVoltage(uint8_t reg, uint8_t raw, uint32_t r1, uint32_t r2, uint32_t r3,
                      bool zeroCountsAsOne);

}  // namespace hwitems
