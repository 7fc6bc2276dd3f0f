#pragma once
// The processor's model-specific registers the board-support software uses, and their fields:
// the item provider reads and writes them, the board's processor holds them. Freestanding.
#include <cstdint>

namespace contracts::msr {

enum Index : uint32_t {
    kPlatformInfo = 0xCE,  // bits 8-15 maximum non-turbo ratio; bit 28 turbo limits programmable
    kOcMailbox = 0x150,    // the overclocking mailbox (its layout: items/platform/oc_mailbox.h)
    kFlexRatio = 0x194,    // bits 8-15 flex ratio; bits 17-19 overclocking bins, 7 = unlimited
    kMiscEnable = 0x1A0,   // bit 38 turbo disabled
    kTurboRatioLimit = 0x1AD,           // byte k: turbo ratio limit k of the performance cores
    kRingRatioLimit = 0x620,            // bits 0-6 maximum ring ratio; bits 8-14 minimum ring ratio
    kEfficientTurboRatioLimit = 0x650,  // byte k: turbo ratio limit k of the efficient cores
};

constexpr uint8_t ByteOf(uint64_t value, uint32_t k) {
    return static_cast<uint8_t>(value >> (8 * k));
}

constexpr uint32_t MaxNonTurboRatio(uint64_t platformInfo) { return ByteOf(platformInfo, 1); }
constexpr bool RatioLimitsProgrammable(uint64_t platformInfo) {
    return (platformInfo >> 28 & 1) != 0;
}

constexpr uint32_t FlexRatio(uint64_t flexRatio) { return ByteOf(flexRatio, 1); }
inline constexpr uint32_t kOverclockingBinsUnlimited = 7;
constexpr uint32_t OverclockingBins(uint64_t flexRatio) { return flexRatio >> 17 & 7; }
constexpr bool OverclockingUnlimited(uint64_t flexRatio) {
    return OverclockingBins(flexRatio) == kOverclockingBinsUnlimited;
}

constexpr bool TurboDisabled(uint64_t miscEnable) { return (miscEnable >> 38 & 1) != 0; }

// Byte `core` of a ratio-limit register replaced by ratio.
constexpr uint64_t WithRatioLimit(uint64_t limits, uint32_t core, uint8_t ratio) {
    return (limits & ~(uint64_t{0xFF} << (8 * core))) | uint64_t{ratio} << (8 * core);
}

inline constexpr uint32_t kRingRatioMask = 0x7F;  // both ring fields are seven bits wide
constexpr uint32_t RingMaxRatio(uint64_t ringLimits) { return ringLimits & kRingRatioMask; }
// Both ring fields set to ratio, every other bit kept.
constexpr uint64_t WithRingRatios(uint64_t ringLimits, uint32_t ratio) {
    const uint64_t r = ratio & kRingRatioMask;
    return (ringLimits & ~uint64_t{kRingRatioMask | kRingRatioMask << 8}) | r | r << 8;
}

}  // namespace contracts::msr
