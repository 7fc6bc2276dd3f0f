/*
 * Arms and stops the watchdog by replaying fixed tables of register steps through an index and
 * data port pair. Configuration mode is entered only when a probe finds it closed, and left only
 * by the run that entered it, so a mode found open stays open.
 */
#include "varsmm/services/watchdog.h"

namespace varsmm {

namespace {

constexpr UINT16 kIndexPort = 0x2E;
constexpr UINT16 kDataPort = 0x2F;
constexpr UINT16 kDelayPort = 0xED;
constexpr UINT8 kDeviceSelect = 0x07;
constexpr UINT8 kEnterKey = 0x87;
constexpr UINT8 kExitKey = 0xAA;
constexpr UINT8 kProbeDevice = 0x0B;

// Or and AndNot keep the register's other bits, while Set replaces the whole byte: Or with 0x40
// turns 0x03 into 0x43.
enum class RegOp : UINT8 { Or, AndNot, Set };

struct WatchdogStep {
    UINT8 Device;
    UINT8 Register;
    RegOp Op;
    UINT8 Value;
};

// Register 0xF6 is cleared before the later bit changes and gets its count of 15 in the last step,
// when the other settings are in place.
constexpr WatchdogStep kArm[] = {
    {0x0B, 0xE6, RegOp::Or, 0x40},     {0x0D, 0xF0, RegOp::Or, 0x80},
    {0x08, 0x30, RegOp::Or, 0x01},     {0x08, 0xF5, RegOp::AndNot, 0x02},
    {0x08, 0xF6, RegOp::Set, 0x00},    {0x08, 0xF7, RegOp::AndNot, 0x10},
    {0x08, 0xF5, RegOp::AndNot, 0x08}, {0x08, 0xF6, RegOp::Set, 15},
};

constexpr WatchdogStep kDisarm[] = {
    {0x0B, 0xE6, RegOp::AndNot, 0x40}, {0x08, 0x30, RegOp::Or, 0x01},
    {0x08, 0xF6, RegOp::Set, 0x00},    {0x08, 0xF7, RegOp::AndNot, 0x10},
    {0x08, 0x30, RegOp::AndNot, 0x01},
};

void SelectDevice(const VARSMM_DRIVER& d, UINT8 device) {
    IoWrite8(d, kIndexPort, kDeviceSelect);
    IoWrite8(d, kDataPort, device);
}

// Selects the device anew each time, so no step depends on what the one before it left selected.
void RunStep(const VARSMM_DRIVER& d, const WatchdogStep& s) {
    SelectDevice(d, s.Device);
    IoWrite8(d, kIndexPort, s.Register);
    UINT8 v = s.Value;
    if (s.Op != RegOp::Set) {
        UINT8 old = IoRead8(d, kDataPort);
        v = s.Op == RegOp::Or ? static_cast<UINT8>(old | s.Value)
                              : static_cast<UINT8>(old & ~s.Value);
    }
    IoWrite8(d, kDataPort, v);
}

// When the probe reads 0xFF the chip was not in configuration mode: enter it and report that
// the sequence must leave it again.
bool EnterIfNeeded(const VARSMM_DRIVER& d) {
    SelectDevice(d, kProbeDevice);
    if (IoRead8(d, kDataPort) != 0xFF) return false;
    IoWrite8(d, kIndexPort, kEnterKey);
    IoWrite8(d, kIndexPort, kEnterKey);
    return true;
}

template <UINTN N>
void RunSequence(const VARSMM_DRIVER& d, const WatchdogStep (&steps)[N], bool unlock_delay) {
    bool entered = EnterIfNeeded(d);
    if (unlock_delay) {
        // Twenty writes in all, made before the first step; only the disarm sequence asks for
        // them.
        for (int i = 0; i < 5; ++i) {
            IoWrite8(d, kDelayPort, 0x55);
            IoWrite8(d, kDelayPort, 0xAA);
            IoWrite8(d, kDelayPort, 0x55);
            IoWrite8(d, kDelayPort, 0xAA);
        }
    }
    for (const WatchdogStep& s : steps) RunStep(d, s);
    if (entered) IoWrite8(d, kIndexPort, kExitKey);
}

}  // namespace

void WatchdogArm(const VARSMM_DRIVER& d) { RunSequence(d, kArm, false); }

void WatchdogDisarm(const VARSMM_DRIVER& d) { RunSequence(d, kDisarm, true); }

}  // namespace varsmm
