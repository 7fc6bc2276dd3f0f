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
    // CreatedItem takes no ITEM_INFO, so these bytes carry no name, flags or range; other items
    // reach them by identifier through their slots. The 1u is the field's width in bytes and
    // Offset its place in the variable, so 0x0300FF13 is the single byte at offset 2.
    return CreatedItem<Id, C_OCMR_AP_DATA_ITEM, 1u, Offset>();
}
// Identifier and offset advance together for the saved ratios: performance core k is 0x03FF0002 +
// k at byte 0x35 + k, so core 7 is 0x03FF0009 at 0x3C. Efficient cores count the same way from
// 0x03FF0012 and 0x47. The default ratios above break this pattern because 0x0300FF18 is skipped,
// so kDefaultRatioItems must list the same identifiers as the table.
template <uint32_t Id, uint32_t Offset>
constexpr ItemDef SettingsByte() {
    // Differs from ApDataByte only in the item class, and with it in the variable. An offset has
    // no meaning without its helper: a row moved to the other helper still compiles but addresses
    // a byte of the wrong variable.
    return CreatedItem<Id, C_OCMR_SETTINGS_ITEM, 1u, Offset>();
}

// This constant and kTuningItem are separate bits of the flags word, bit 30 and bit 27. A row here
// carries at most one of them; the default performance ratio uses bit 29 instead, and the cache
// ratio sets no flags.
constexpr uint32_t kNotAdjustable = 0x40000000;
// The same bit as kOfferedFlags in the fan and power chains, defined again in each file, so a
// change of its value has to be made in all of them.
constexpr uint32_t kTuningItem = 0x08000000;

namespace vrm = contracts::vrm;
namespace rails = contracts::rails;

// The board rails, each with its byte in VARSTORE_OCMR_SETTINGS_NAME. A VRM rail is named by
// its mode and override registers; its constructor sets the range of the mode it finds.
template <uint32_t Id, uint32_t Offset, uint8_t Mode1, uint8_t Mode2, uint8_t Override>
constexpr ItemDef VrmRail(const char* name) {
    return RegisteredItem<Id, C_VRM_VOLTAGE, 1u, Offset, Mode1, Mode2, Override>(
        {.name = name, .flags = kTuningItem, .minimum = 0xEA60, .step = 0x1F4, .count = 221});
}
// A rail of the rail regulator: its register holds the steps from the default index.
template <uint32_t Id, uint32_t Offset, uint8_t Register>
constexpr ItemDef RegulatorRail(const char* name, int32_t defaultIndex, uint32_t minimum,
                                uint32_t step, uint32_t count) {
    return RegisteredItem<Id, C_MISC_VOLTAGE, 2u, Offset, rails::kAddress, Register>(
        {.name = name,
         .flags = kTuningItem,
         .defaultValue = defaultIndex,
         .minimum = minimum,
         .step = step,
         .count = count});
}
// A rail a chipset pad raises by one 100 mV step (the pad follows from the id).
template <uint32_t Id, uint32_t Offset>
constexpr ItemDef GpioRail(const char* name, uint32_t minimum) {
    return RegisteredItem<Id, C_GPIO_VOLTAGE, 2u, Offset>(
        {.name = name, .flags = kTuningItem, .minimum = minimum, .step = 0x2710, .count = 2});
}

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
    VrmRail<0x03020027, 0x15E, vrm::kCoreMode1, vrm::kCoreMode2, vrm::kCoreOverrideVid>(
        "Actual VRM Core Voltage"),
    RegulatorRail<0x0302001B, 0x1A2, rails::kDram>("DRAM Voltage", 40, 0xFE0186A0, 0x1F4, 161),
    RegulatorRail<0x03020034, 0x18E, rails::kCpuInput>("CPU Input Voltage", 30, 0xFE0249F0, 0x3E8,
                                                       61),
    GpioRail<0x03020035, 0x198>("CPU 1.8V Small Rail", 0xFE02BF20),
    RegulatorRail<0x03020036, 0x19A, rails::kPllTermination>("PLL Termination Voltage", 25,
                                                             0xFE013880, 0x3E8, 101),
    GpioRail<0x03020037, 0x219>("PCH Core Voltage", 0xFE014050),
    GpioRail<0x03020038, 0x217>("PCH 1.05V Primary Voltage", 0xFE019A28),
    GpioRail<0x03020039, 0x21B>("PCH 1.8V Primary Voltage", 0xFE02BF20),
    VrmRail<0x03020061, 0x170, vrm::kGraphicsMode1, vrm::kGraphicsMode2, vrm::kGraphicsOverrideVid>(
        "CPU Graphics Voltage"),
};

}  // namespace

// One table is the whole chain, so TableStep gets no second argument. The table itself is private
// to this file and only this pointer leaves it. A const at namespace scope stays local to its file
// unless an extern declaration comes first, so one must be visible before this line.
constinit const ItemStep kItemChain02 = &TableStep<kCpuTuningItems>;

}  // namespace hwitems
