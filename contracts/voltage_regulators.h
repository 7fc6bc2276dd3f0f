#pragma once
// The two regulators on the board's SMBus and the registers the item provider programs and
// the board's regulators hold. Addresses are 7-bit, the form the SMBus transaction takes.
// Freestanding.
//
// The VRM controller drives the processor core and graphics rails. Per rail: a first mode
// register (bit 6: override mode, an absolute VID in the override target; clear: offset mode,
// an 8-bit two's-complement step offset in the offset registers; bit 4: override applied), a
// second mode register (bit 5: offset registers applied) and the load-line registers.
//
// The rail regulator holds one sign-magnitude step offset per rail (bit 7: below the default,
// bits 0-6: steps).
#include <cstdint>

namespace contracts::vrm {

inline constexpr uint8_t kAddress = 0x20;

inline constexpr uint8_t kCoreMode1 = 0x1D;
inline constexpr uint8_t kCoreMode2 = 0x1E;
inline constexpr uint8_t kCoreOverrideVid = 0x14;
inline constexpr uint8_t kCoreOffsetFirst = 0x07;  // 0x07-0x0A
inline constexpr uint8_t kCoreOffsetLast = 0x0A;
inline constexpr uint8_t kCoreLoadLine1 = 0x0D;
inline constexpr uint8_t kCoreLoadLine2 = 0x0E;

inline constexpr uint8_t kGraphicsMode1 = 0x39;
inline constexpr uint8_t kGraphicsMode2 = 0x3A;
inline constexpr uint8_t kGraphicsOverrideVid = 0x32;
inline constexpr uint8_t kGraphicsOffsetFirst = 0x2B;  // 0x2B-0x2C
inline constexpr uint8_t kGraphicsOffsetLast = 0x2C;
inline constexpr uint8_t kGraphicsLoadLine = 0x2E;

inline constexpr uint8_t kModeOverride = 0x40;     // mode register 1
inline constexpr uint8_t kOverrideApplied = 0x10;  // mode register 1
inline constexpr uint8_t kOffsetApplied = 0x20;    // mode register 2

}  // namespace contracts::vrm

namespace contracts::rails {

inline constexpr uint8_t kAddress = 0x10;
inline constexpr uint8_t kCpuInput = 0x01;
inline constexpr uint8_t kPllTermination = 0x02;
inline constexpr uint8_t kDram = 0x03;

inline constexpr uint8_t kBelowDefault = 0x80;

}  // namespace contracts::rails
