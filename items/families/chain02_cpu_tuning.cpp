// Chain 2, group 0x03: CPU ratio limits and voltages.
#include "items/families/gpio_voltage_item.h"
#include "items/families/item_chains.h"
#include "items/families/misc_voltage_item.h"
#include "items/families/vrm_voltage_item.h"
#include "items/framework/item_registration.h"

namespace {

constexpr uint32_t kTuningFlags = 0x08000000;

// Regulator registers of the board rails.
constexpr uint8_t kVrmCoreMode1 = 0x1D, kVrmCoreMode2 = 0x1E, kVrmCoreOverride = 0x14;
constexpr uint8_t kVrmGraphicsMode1 = 0x39, kVrmGraphicsMode2 = 0x3A, kVrmGraphicsOverride = 0x32;
constexpr uint8_t kRailRegulator = 0x20;  // 8-bit address form
constexpr uint8_t kRailCpuInput = 1, kRailPllTermination = 2, kRailDram = 3;

constexpr ItemDef kCpuTuningItems[] = {
    GroupRoot<0x03, 0>(),
    // Board rails: the VRM controller, the rail regulator and the GPIO-switched rails, after
    // the processor's internal voltages.
    RegisteredItem<0x03020027, C_VRM_VOLTAGE, 1u, 0x15Eu, kVrmCoreMode1, kVrmCoreMode2,
                   kVrmCoreOverride>({.name = "Actual VRM Core Voltage",
                                      .flags = kTuningFlags,
                                      .minimum = 0xEA60,
                                      .step = 0x1F4,
                                      .count = 221}),
    RegisteredItem<0x0302001B, C_MISC_VOLTAGE, 2u, 0x1A2u, kRailRegulator, kRailDram>(
        {.name = "DRAM Voltage",
         .flags = kTuningFlags,
         .defaultValue = 40,
         .minimum = 0xFE0186A0,
         .step = 0x1F4,
         .count = 161}),
    RegisteredItem<0x03020034, C_MISC_VOLTAGE, 2u, 0x18Eu, kRailRegulator, kRailCpuInput>(
        {.name = "CPU Input Voltage",
         .flags = kTuningFlags,
         .defaultValue = 30,
         .minimum = 0xFE0249F0,
         .step = 0x3E8,
         .count = 61}),
    RegisteredItem<0x03020035, C_GPIO_VOLTAGE, 2u, 0x198u>({.name = "CPU 1.8V Small Rail",
                                                           .flags = kTuningFlags,
                                                           .minimum = 0xFE02BF20,
                                                           .step = 0x2710,
                                                           .count = 2}),
    RegisteredItem<0x03020036, C_MISC_VOLTAGE, 2u, 0x19Au, kRailRegulator, kRailPllTermination>(
        {.name = "PLL Termination Voltage",
         .flags = kTuningFlags,
         .defaultValue = 25,
         .minimum = 0xFE013880,
         .step = 0x3E8,
         .count = 101}),
    RegisteredItem<0x03020037, C_GPIO_VOLTAGE, 2u, 0x219u>({.name = "PCH Core Voltage",
                                                           .flags = kTuningFlags,
                                                           .minimum = 0xFE014050,
                                                           .step = 0x2710,
                                                           .count = 2}),
    RegisteredItem<0x03020038, C_GPIO_VOLTAGE, 2u, 0x217u>({.name = "PCH 1.05V Primary Voltage",
                                                           .flags = kTuningFlags,
                                                           .minimum = 0xFE019A28,
                                                           .step = 0x2710,
                                                           .count = 2}),
    RegisteredItem<0x03020039, C_GPIO_VOLTAGE, 2u, 0x21Bu>({.name = "PCH 1.8V Primary Voltage",
                                                           .flags = kTuningFlags,
                                                           .minimum = 0xFE02BF20,
                                                           .step = 0x2710,
                                                           .count = 2}),
    RegisteredItem<0x03020061, C_VRM_VOLTAGE, 1u, 0x170u, kVrmGraphicsMode1, kVrmGraphicsMode2,
                   kVrmGraphicsOverride>({.name = "CPU Graphics Voltage",
                                          .flags = kTuningFlags,
                                          .minimum = 0xEA60,
                                          .step = 0x1F4,
                                          .count = 221}),
};

}  // namespace

constinit const ItemStep kItemChain02 = &TableStep<kCpuTuningItems>;
