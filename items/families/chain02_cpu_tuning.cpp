// Chain 2, group 0x03: CPU ratio limits and voltages. Constructors read items created earlier
// in the chain (core counts, default ratios), so the row order is binding: the firmware's
// stored values first, then the ratio items, then the voltage items.
#include "contracts/voltage_regulators.h"
#include "items/families/cpu_tuning_ids.h"
#include "items/families/gpio_voltage_item.h"
#include "items/families/internal_voltage_item.h"
#include "items/families/item_chains.h"
#include "items/families/misc_voltage_item.h"
#include "items/families/ratio_items.h"
#include "items/families/vrm_voltage_item.h"
#include "items/framework/bound_variable_items.h"
#include "items/framework/item_registration.h"
#include "items/framework/ocmr_item.h"

namespace hwitems {

namespace {

// A one-byte field of VARSTORE_OCMR_SETTINGS_AP_DATA_NAME or VARSTORE_OCMR_SETTINGS_NAME.
template <uint32_t Id, uint32_t Offset>
constexpr ItemDef ApDataByte() {
    return CreatedItem<Id, C_OCMR_AP_DATA_ITEM, 1u, Offset>();
}
template <uint32_t Id, uint32_t Offset>
constexpr ItemDef SettingsByte() {
    return CreatedItem<Id, C_OCMR_SETTINGS_ITEM, 1u, Offset>();
}

constexpr uint32_t kNotAdjustable = 0x40000000;
constexpr uint32_t kTuningItem = 0x08000000;

namespace vrm = contracts::vrm;
namespace rails = contracts::rails;

constexpr ItemDef kCpuTuningItems[] = {
    GroupRoot<0x03, 0>(),
    // Firmware default ratio of performance core 0 ... 7, core counts, lowest efficient ratio.
    ApDataByte<0x0300FF13, 2>(),
    ApDataByte<0x0300FF14, 3>(),
    ApDataByte<0x0300FF15, 4>(),
    ApDataByte<0x0300FF16, 5>(),
    ApDataByte<0x0300FF17, 6>(),
    ApDataByte<0x0300FF19, 7>(),
    ApDataByte<0x0300FF1A, 8>(),
    ApDataByte<0x0300FF1B, 9>(),
    ApDataByte<0x0300FF20, 0>(),
    ApDataByte<0x0300FF21, 1>(),
    ApDataByte<0x0300FF23, 0x0B>(),
    // Saved ratio mode and ratios of performance core 0 ... 7.
    SettingsByte<0x03FF0001, 0x34>(),
    SettingsByte<0x03FF0002, 0x35>(),
    SettingsByte<0x03FF0003, 0x36>(),
    SettingsByte<0x03FF0004, 0x37>(),
    SettingsByte<0x03FF0005, 0x38>(),
    SettingsByte<0x03FF0006, 0x39>(),
    SettingsByte<0x03FF0007, 0x3A>(),
    SettingsByte<0x03FF0008, 0x3B>(),
    SettingsByte<0x03FF0009, 0x3C>(),
    // The same for efficient core 0 ... 7.
    SettingsByte<0x03FF0011, 0x46>(),
    SettingsByte<0x03FF0012, 0x47>(),
    SettingsByte<0x03FF0013, 0x48>(),
    SettingsByte<0x03FF0014, 0x49>(),
    SettingsByte<0x03FF0015, 0x4A>(),
    SettingsByte<0x03FF0016, 0x4B>(),
    SettingsByte<0x03FF0017, 0x4C>(),
    SettingsByte<0x03FF0018, 0x4D>(),
    SettingsByte<0x03FF0019, 0x4E>(),
    SettingsByte<0x03FF0050, 0x32>(),   // saved graphics ratio
    SettingsByte<0x03FF0090, 0x15E>(),  // read by the overclocking-mode chain

    RegisteredItem<0x03010011, C_OCMR_ITEM_BCLK, 4u, 1u>({.name = "BCLK Frequency",
                                                          .flags = kNotAdjustable,
                                                          .defaultValue = 6000,
                                                          .minimum = 0xFF009C40,
                                                          .step = 10,
                                                          .count = 49801}),
    RegisteredItem<0x03010060, GT_RATIO_ITEM>({.name = "CPU Graphics Frequency",
                                               .flags = kTuningItem,
                                               .minimum = 0x02000001,
                                               .step = 1,
                                               .count = 60}),
    RegisteredItem<cpu_tuning::kPerformanceCoreSelectItem, C_CORE_SELECT_ITEM>(
        {.name = "Physical performance core select", .flags = kNotAdjustable}),
    RegisteredItem<cpu_tuning::kEfficientCoreSelectItem, C_CORE_SELECT_ITEM>(
        {.name = "Physical efficient core select", .flags = kNotAdjustable}),
    RegisteredItem<cpu_tuning::kDefaultPerformanceRatioItem, C_TURBO_RATIO_ITEM>(
        {.name = "Default Performance Core Ratio",
         .flags = 0x20000000,
         .minimum = 8,
         .step = 1,
         .count = 76}),
    RegisteredItem<cpu_tuning::kPerformanceRatioItem, C_TURBO_RATIO_ITEM>(
        {.name = "Performance Core Ratio", .flags = kNotAdjustable, .step = 1, .count = 84}),
    RegisteredItem<cpu_tuning::kEfficientRatioItem, C_TURBO_RATIO_ITEM>(
        {.name = "Efficient Core Ratio", .flags = kNotAdjustable, .step = 1, .count = 84}),
    RegisteredItem<0x030600FD, C_RING_RATIO_ITEM>(
        {.name = "CPU Cache Ratio", .minimum = 8, .step = 1, .count = 76}),
    RegisteredItem<0x03060F0A, C_AVX_OFFSET_ITEM>(
        {.name = "AVX Offset", .flags = kTuningItem, .step = 1, .count = 31}),

    // Voltages: the processor's internal rails through the overclocking mailbox.
    RegisteredItem<cpu_tuning::kGlobalCoreVoltageItem, C_GROUP3_CPU_INTERNAL_VOLTAGE>(
        {.name = "Global Core SVID Voltage", .flags = kTuningItem}),
    RegisteredItem<cpu_tuning::kSystemAgentVoltageItem, C_GROUP3_CPU_INTERNAL_VOLTAGE>(
        {.name = "CPU System Agent Voltage", .flags = kTuningItem}),
    RegisteredItem<cpu_tuning::kL2VoltageItem, C_GROUP3_CPU_INTERNAL_VOLTAGE>(
        {.name = "CPU L2 Voltage", .flags = kTuningItem}),
    RegisteredItem<cpu_tuning::kCacheVoltageItem, C_GROUP3_CPU_INTERNAL_VOLTAGE>(
        {.name = "Cache SVID Voltage", .flags = kTuningItem}),
    // Board rails: the VRM controller, the rail regulator and the GPIO-switched rails, after
    // the processor's internal voltages.
    RegisteredItem<0x03020027, C_VRM_VOLTAGE, 1u, 0x15Eu, vrm::kCoreMode1, vrm::kCoreMode2,
                   vrm::kCoreOverrideVid>({.name = "Actual VRM Core Voltage",
                                           .flags = kTuningItem,
                                           .minimum = 0xEA60,
                                           .step = 0x1F4,
                                           .count = 221}),
    RegisteredItem<0x0302001B, C_MISC_VOLTAGE, 2u, 0x1A2u, rails::kAddress, rails::kDram>(
        {.name = "DRAM Voltage",
         .flags = kTuningItem,
         .defaultValue = 40,
         .minimum = 0xFE0186A0,
         .step = 0x1F4,
         .count = 161}),
    RegisteredItem<0x03020034, C_MISC_VOLTAGE, 2u, 0x18Eu, rails::kAddress, rails::kCpuInput>(
        {.name = "CPU Input Voltage",
         .flags = kTuningItem,
         .defaultValue = 30,
         .minimum = 0xFE0249F0,
         .step = 0x3E8,
         .count = 61}),
    RegisteredItem<0x03020035, C_GPIO_VOLTAGE, 2u, 0x198u>({.name = "CPU 1.8V Small Rail",
                                                            .flags = kTuningItem,
                                                            .minimum = 0xFE02BF20,
                                                            .step = 0x2710,
                                                            .count = 2}),
    RegisteredItem<0x03020036, C_MISC_VOLTAGE, 2u, 0x19Au, rails::kAddress, rails::kPllTermination>(
        {.name = "PLL Termination Voltage",
         .flags = kTuningItem,
         .defaultValue = 25,
         .minimum = 0xFE013880,
         .step = 0x3E8,
         .count = 101}),
    RegisteredItem<0x03020037, C_GPIO_VOLTAGE, 2u, 0x219u>({.name = "PCH Core Voltage",
                                                            .flags = kTuningItem,
                                                            .minimum = 0xFE014050,
                                                            .step = 0x2710,
                                                            .count = 2}),
    RegisteredItem<0x03020038, C_GPIO_VOLTAGE, 2u, 0x217u>({.name = "PCH 1.05V Primary Voltage",
                                                            .flags = kTuningItem,
                                                            .minimum = 0xFE019A28,
                                                            .step = 0x2710,
                                                            .count = 2}),
    RegisteredItem<0x03020039, C_GPIO_VOLTAGE, 2u, 0x21Bu>({.name = "PCH 1.8V Primary Voltage",
                                                            .flags = kTuningItem,
                                                            .minimum = 0xFE02BF20,
                                                            .step = 0x2710,
                                                            .count = 2}),
    RegisteredItem<0x03020061, C_VRM_VOLTAGE, 1u, 0x170u, vrm::kGraphicsMode1, vrm::kGraphicsMode2,
                   vrm::kGraphicsOverrideVid>({.name = "CPU Graphics Voltage",
                                               .flags = kTuningItem,
                                               .minimum = 0xEA60,
                                               .step = 0x1F4,
                                               .count = 221}),
};

}  // namespace

constinit const ItemStep kItemChain02 = &TableStep<kCpuTuningItems>;

}  // namespace hwitems
