#pragma once
// Identifiers of the CPU tuning items (group 0x03) that other items reach through their slots.
#include <cstdint>

namespace hwitems {

namespace cpu_tuning {

inline constexpr unsigned kCoreListSize = 8;  // cores a ratio list can hold

// Firmware's view of the processor (VARSTORE_OCMR_SETTINGS_AP_DATA_NAME).
inline constexpr uint32_t kPerformanceCoreCountItem = 0x0300FF20;
inline constexpr uint32_t kEfficientCoreCountItem = 0x0300FF21;
inline constexpr uint32_t kLowestEfficientRatioItem = 0x0300FF23;
// Firmware default ratio of performance core k (0x0300FF18 is not one of them).
inline constexpr uint32_t kDefaultRatioItems[kCoreListSize] = {
    0x0300FF13, 0x0300FF14, 0x0300FF15, 0x0300FF16, 0x0300FF17, 0x0300FF19, 0x0300FF1A, 0x0300FF1B};

// Saved settings (VARSTORE_OCMR_SETTINGS_NAME).
inline constexpr uint32_t kPerformanceRatioModeItem = 0x03FF0001;
inline constexpr uint32_t kFirstPerformanceSavedRatioItem = 0x03FF0002;
inline constexpr uint32_t kEfficientRatioModeItem = 0x03FF0011;
inline constexpr uint32_t kFirstEfficientSavedRatioItem = 0x03FF0012;
inline constexpr uint32_t kSavedGraphicsRatioItem = 0x03FF0050;
inline constexpr uint32_t kOverclockingSettingItem = 0x03FF0090;

// Registered items.
inline constexpr uint32_t kPerformanceCoreSelectItem = 0x030600F0;
inline constexpr uint32_t kEfficientCoreSelectItem = 0x030600F5;
inline constexpr uint32_t kDefaultPerformanceRatioItem = 0x030600F9;
inline constexpr uint32_t kPerformanceRatioItem = 0x03060013;
inline constexpr uint32_t kEfficientRatioItem = 0x03060015;

inline constexpr uint32_t kGlobalCoreVoltageItem = 0x030D0012;
inline constexpr uint32_t kSystemAgentVoltageItem = 0x030D0022;
inline constexpr uint32_t kL2VoltageItem = 0x030D0026;
inline constexpr uint32_t kCacheVoltageItem = 0x030D0028;

}  // namespace cpu_tuning

}  // namespace hwitems
