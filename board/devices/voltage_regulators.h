#pragma once
// The two regulators on the board's SMBus and the registers the board-support software uses.
//
// The VRM controller (7-bit address 0x20) drives the processor core and graphics rails. Per
// rail: a first mode register (bit 6: override mode, an absolute VID in the override target;
// clear: offset mode, an 8-bit two's-complement step offset in the offset registers; bit 4:
// override applied), a second mode register (bit 5: offset registers applied) and the
// load-line registers.
//
// The rail regulator (0x10) holds one sign-magnitude step offset per rail (bit 7: below the
// default, bits 0-6: steps).
#include <cstdint>

namespace board::vrm {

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

inline constexpr uint8_t kModeOverride = 0x40;    // mode register 1
inline constexpr uint8_t kOverrideApplied = 0x10;  // mode register 1
inline constexpr uint8_t kOffsetApplied = 0x20;    // mode register 2

// The board as shipped: the core rail in override mode at VID 0xC9, graphics in offset mode
// with no offset, load-line at its middle setting.
struct RegisterDefault {
    uint8_t reg, value;
};
inline constexpr RegisterDefault kDefaults[] = {
    {kCoreMode1, kModeOverride | kOverrideApplied},
    {kCoreMode2, 0x00},
    {kCoreOverrideVid, 0xC9},
    {kCoreLoadLine1, 0x88},
    {kCoreLoadLine2, 0x88},
    {kGraphicsMode1, 0x00},
    {kGraphicsMode2, kOffsetApplied},
    {kGraphicsLoadLine, 0x88},
};

}  // namespace board::vrm

namespace board::rails {

inline constexpr uint8_t kAddress = 0x10;
inline constexpr uint8_t kCpuInput = 0x01;
inline constexpr uint8_t kPllTermination = 0x02;
inline constexpr uint8_t kDram = 0x03;

inline constexpr uint8_t kBelowDefault = 0x80;

}  // namespace board::rails
