// Chain 5, group 0x06: monitored temperatures, fan speeds and voltages.
#include "items/families/item_chains.h"
#include "items/families/sensor_items.h"
#include "items/framework/item_registration.h"

namespace hwitems {

namespace {

// Reading puts this into each row of the table below except the group root.
constexpr uint32_t kReadingFlags = 0x20000000;

constexpr ITEM_INFO Reading(const char* name, int32_t defaultValue, uint32_t low, uint32_t high) {
    // Both ends of the range count, hence the + 1: 350 to 1050 gives 701 values. The subtraction
    // is unsigned, so high must not be below low. The casts are required because braces reject an
    // implicit unsigned-to-signed conversion of a parameter.
    return {.name = name,
            .flags = kReadingFlags,
            .defaultValue = defaultValue,
            .minimum = low,
            .step = 1,
            .count = high - low + 1,
            .rangeLow = static_cast<int32_t>(low),
            .rangeHigh = static_cast<int32_t>(high)};
}

// Each fan's low-speed byte sits in its own 24-byte fan setup record.
template <uint32_t Id, uint32_t Fan>
constexpr ItemDef FanSpeed(const char* name, uint32_t low) {
    // Byte 7 of the fan's record, next to the control byte at offset 0 that the fan chain uses:
    // fan 4 gives 4 * 24 + 7 = 103.
    return RegisteredItem<Id, C_FAN_SPEED_SENSOR, Fan * 24 + 7>(Reading(name, 0, low, 7200));
}

// Here defaultValue is on the same scale as the limits, not a step count: the CPU default of 750
// lies between 350 and 1050 but exceeds the count of 701. The supply rails are in millivolts with
// limits ten percent either side, such as 10800 and 13200 for +12V.
constexpr ItemDef kSensorItems[] = {
    GroupRoot<0x06, 3>(),
    RegisteredItem<0x06030012, C_TEMPERATURE_SENSOR>(Reading("CPU", 750, 350, 1050)),
    RegisteredItem<0x06030015, C_TEMPERATURE_SENSOR>(Reading("CPU Package", 1500, 350, 1800)),
    RegisteredItem<0x06030014, C_TEMPERATURE_SENSOR>(Reading("MotherBoard", 600, 350, 900)),
    FanSpeed<0x06040013, 0>("CPU Fan", 200),
    FanSpeed<0x06040073, 1>("Chassis Fan 1", 200),
    FanSpeed<0x06040083, 2>("Chassis Fan 2", 200),
    FanSpeed<0x06040093, 3>("Chassis Fan 3", 200),
    FanSpeed<0x060400A3, 4>("AIO Pump", 0),
    RegisteredItem<0x06020011, C_VOLTAGE_SENSOR>(Reading("CPU Core Voltage", 0, 0, 1700)),
    RegisteredItem<0x06020061, C_VOLTAGE_SENSOR>(Reading("+12V", 0, 10800, 13200)),
    RegisteredItem<0x06020062, C_VOLTAGE_SENSOR>(Reading("+5V", 0, 4500, 5500)),
    RegisteredItem<0x06020063, C_VOLTAGE_SENSOR>(Reading("+3.3V", 0, 2970, 3630)),
    RegisteredItem<0x06020064, C_VOLTAGE_SENSOR>(Reading("DRAM Voltage", 0, 1000, 2000)),
};

}  // namespace

constinit const ItemStep kItemChain05 = &TableStep<kSensorItems>;

}  // namespace hwitems
