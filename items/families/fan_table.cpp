#include "items/families/fan_table.h"

#include "items/framework/firmware_variables.h"
#include "items/platform/super_io.h"
#include "items/platform/trace_format.h"

namespace hwitems {

namespace {

// Pin 0 stands for no pin and must become kFanPinNone, since a zero kind would mean a PCH pad. The
// name is cut at 30 characters, and the zeroed struct supplies its terminator.
constexpr FAN_DESC Fan(uint8_t index, const char* name, uint8_t bank, uint8_t fanNumber,
                       uint8_t pinA, uint8_t senseKind, uint32_t sensePad, bool lowSpeedSwitch,
                       uint8_t pinB) {
    FAN_DESC d{};
    d.index = index;
    for (int i = 0; i < 30 && name[i] != 0; ++i) d.name[i] = name[i];
    d.bank = bank;
    d.fanNumber = fanNumber;
    d.pinAKind = pinA != 0 ? kFanPinSioGpio : kFanPinNone;
    d.pinAGpio = pinA;
    d.senseKind = senseKind;
    d.sensePad = sensePad;
    d.hasLowSpeedSwitch = lowSpeedSwitch ? 1 : 0;
    d.pinBKind = pinB != 0 ? kFanPinSioGpio : kFanPinNone;
    d.pinBGpio = pinB;
    return d;
}

// Rows must stay in index order, because FanDesc goes by position. Index and fan number differ:
// FanDesc(3) is Chassis Fan 3, whereas FanDescByNumber(3) is Chassis Fan 2.
constexpr FAN_DESC kFanTable[kFanCount] = {
    Fan(0, "CPU Fan", 2, 0, 0, kFanPinNone, 0, false, 0),
    Fan(1, "Chassis Fan 1", 1, 1, 50, kFanPinPchPad, 0x080B000D, true, 52),
    Fan(2, "Chassis Fan 2", 8, 3, 26, kFanPinPchPad, 0x08070011, true, 27),
    Fan(3, "Chassis Fan 3", 9, 4, 44, kFanPinPchPad, 0x080B0009, true, 45),
    Fan(4, "AIO Pump", 10, 5, 34, kFanPinPchPad, 0x08050015, false, 0),
};

struct SourceCode {
    int32_t id;
    uint8_t code;
};
// Codes must fit in the five select bits, since WriteSelect ORs them in without a mask.
constexpr SourceCode kSourceCodes[] = {
    {0x0406002C, 0x0B}, {0x0406002D, 0x0B}, {0x06030012, 0x1C}, {0x06030014, 0x01},
    {0x06030015, 0x10}, {0x06030030, 0x07}, {0x06030031, 0x0B}, {0x06030032, 0x0B},
    {0x06030034, 0x0B}, {0x06030036, 0x0B}, {0x06030038, 0x03}, {0x0603003A, 0x0B},
    {0x0603003B, 0x0B}, {0x0603003C, 0x0B}, {0x0603003D, 0x0B}, {0x060300F3, 0x0B},
    {0x060300F4, 0x0B}, {0x060300F5, 0x0B}, {0x060300F6, 0x0B},
};

constexpr uint8_t kSpecialBank = 0x0B;
constexpr uint8_t kSharedCode = 0x0B;  // the software-supplied temperature many sources share
constexpr uint8_t kSpecialSharedCode = 0x1F;  // that code on the special bank
// The code an unused select of the multi-source mode receives.
constexpr uint8_t kUnusedSelect = 0x1F;
constexpr uint8_t kUnusedSelectSpecial = 0x0B;
constexpr uint8_t kSourceSelect1 = 0x00;
constexpr uint8_t kSourceSelect2 = 0x1D;
constexpr uint8_t kSourceSelect3 = 0x1E;
constexpr uint8_t kMultiSourceEnable = 0x1F;
constexpr uint8_t kSelectKeep = 0xE0;

// Keeps the register's upper three bits: an old 0xA7 with code 0x10 becomes 0xB0.
void WriteSelect(uint8_t bank, uint8_t reg, uint8_t code) {
    uint8_t old = 0;
    HwmRead(bank, reg, &old);
    HwmWrite(bank, reg, static_cast<uint8_t>((old & kSelectKeep) | code));
}

// Software temperature registers in bank 0x0C, by the bank of the fan they feed.
struct SoftwareTemperature {
    uint8_t fanBank;
    uint8_t reg;
};
constexpr SoftwareTemperature kSoftwareTemperatures[] = {
    {1, 0x2F}, {8, 0x35}, {9, 0x37}, {10, 0x39}};

void SetMultiSource(uint8_t bank, bool on) {
    uint8_t old = 0;
    HwmRead(bank, kMultiSourceEnable, &old);
    HwmWrite(bank, kMultiSourceEnable, static_cast<uint8_t>(on ? old | 1 : old & 0xFE));
}

// The special bank swaps the two codes: there 0x1F is the shared source and 0x0B the unused
// select, the reverse of the other banks.
uint8_t OrUnused(uint8_t code, bool special) {
    if (code != kFanNoSourceCode) return code;
    return special ? kUnusedSelectSpecial : kUnusedSelect;
}

}  // namespace

const FAN_DESC* FanDesc(uint32_t fanIndex) {
    return fanIndex < kFanCount ? &kFanTable[fanIndex] : nullptr;
}

const FAN_DESC* FanDescByNumber(uint8_t fanNumber) {
    for (const FAN_DESC& d : kFanTable) {
        // The bank test keeps a zero-filled row from answering for fan number 0.
        if (d.bank != 0 && d.fanNumber == fanNumber) return &d;
    }
    return nullptr;
}

uint8_t FanBank(uint32_t fanIndex) {
    const FAN_DESC* d = FanDesc(fanIndex);
    return d != nullptr ? d->bank : kFanNoBank;
}

uint8_t FanSourceCode(int32_t sourceId, bool specialBank) {
    for (const SourceCode& s : kSourceCodes) {
        if (s.id == sourceId) {
            return specialBank && s.code == kSharedCode ? kSpecialSharedCode : s.code;
        }
    }
    return kFanNoSourceCode;
}

bool GetFanModeFromNVRAM(uint32_t featuresOffset, uint32_t featuresSize, uint32_t setupOffset,
                         uint32_t setupSize, uint32_t* mode) {
    uint32_t detect = 0;
    uint32_t control = 0;
    if (featuresSize != 0 &&
        ReadFirmwareVariable(kFanFeaturesVariable.name, kFanFeaturesVariable.guid, featuresOffset,
                             featuresSize, &detect) != kMailboxSuccess) {
        return false;
    }
    if (setupSize != 0 &&
        ReadFirmwareVariable(kFanSetupVariable.name, kFanSetupVariable.guid, setupOffset,
                             setupSize, &control) != kMailboxSuccess) {
        return false;
    }
    Trace("Group04 GetFanModeFromNVRAM DetectMode = %x, Control = %x\n", detect, control);
    // Control 1 forces PWM, 2 forces DC; automatic (and any unknown byte) follows detection.
    if (control == 1 || control == 2) {
        *mode = control;
    } else {
        *mode = detect == 1 ? 1 : 2;
    }
    return true;
}

void ZFanMultiSourceSelection(int32_t source, uint32_t fan, int32_t a, int32_t b, int32_t c) {
    Trace("ZFanMultiSourceSelection, FanId = %x, Source = %x \n", fan,
          static_cast<uint32_t>(source));
    const FanControllerUpdate update;
    const uint8_t bank = FanBank(fan);
    const bool special = bank == kSpecialBank;
    const bool multi = source == kFanListEnd;
    uint8_t sel1 = FanSourceCode(multi ? a : source, special);
    uint8_t sel2 = multi ? FanSourceCode(b, special) : kFanNoSourceCode;
    uint8_t sel3 = multi && c != 0 ? FanSourceCode(c, special) : kFanNoSourceCode;
    if (bank != kFanNoBank) {
        SetMultiSource(bank, false);
        WriteSelect(bank, kSourceSelect1, sel1);
        if (multi) {
            sel1 = OrUnused(sel1, special);
            sel2 = OrUnused(sel2, special);
            sel3 = OrUnused(sel3, special);
            WriteSelect(bank, kSourceSelect1, sel1);
            WriteSelect(bank, kSourceSelect2, sel2);
            WriteSelect(bank, kSourceSelect3, sel3);
            SetMultiSource(bank, true);
        }
    }
}

bool FanFollowSoftwareTemperature(uint8_t bank, uint8_t temperature) {
    for (const SoftwareTemperature& t : kSoftwareTemperatures) {
        if (t.fanBank != bank) continue;
        HwmWrite(kFanSoftwareTemperatureBank, t.reg, temperature);
        SetMultiSource(bank, false);
        WriteSelect(bank, kSourceSelect1, kSharedCode);
        return true;
    }
    return false;
}

}  // namespace hwitems
