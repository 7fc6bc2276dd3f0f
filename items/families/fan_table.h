#pragma once
// What the fan-control items share: the fan table with each header's controller bank and pins,
// the temperature-source codes, the firmware's stored fan modes and the source programming of
// the hardware monitor's fan controller.
#include <cstddef>
#include <cstdint>

#include "items/platform/super_io.h"

namespace hwitems {

#pragma pack(push, 1)
// One fan header, 108 bytes; only the named fields are read.
struct FAN_DESC {
    uint8_t index;
    char name[31];
    uint8_t bank;       // hardware-monitor bank of the fan's control registers; 0: no entry
    uint8_t fanNumber;  // the number the low-speed switches use
    uint8_t reserved22[6];
    uint8_t pinAKind;
    uint8_t reserved29[4];
    uint8_t pinAGpio;
    uint8_t reserved2E[5];
    uint8_t senseKind;  // FAN_PIN_*
    uint32_t sensePad;
    uint8_t senseGpio;
    uint8_t reserved39[4];
    uint8_t hasLowSpeedSwitch;
    uint8_t pinBKind;
    uint8_t reserved3F[4];
    uint8_t pinBGpio;
    uint8_t reserved44[40];
};
#pragma pack(pop)
static_assert(sizeof(FAN_DESC) == 108);
static_assert(offsetof(FAN_DESC, bank) == 0x20 && offsetof(FAN_DESC, pinAKind) == 0x28);
static_assert(offsetof(FAN_DESC, pinAGpio) == 0x2D && offsetof(FAN_DESC, senseKind) == 0x33);
static_assert(offsetof(FAN_DESC, sensePad) == 0x34 && offsetof(FAN_DESC, senseGpio) == 0x38);
static_assert(offsetof(FAN_DESC, hasLowSpeedSwitch) == 0x3D);
static_assert(offsetof(FAN_DESC, pinBKind) == 0x3E && offsetof(FAN_DESC, pinBGpio) == 0x43);

inline constexpr uint8_t kFanPinPchPad = 0;
inline constexpr uint8_t kFanPinSioGpio = 2;
inline constexpr uint8_t kFanPinNone = 3;

inline constexpr uint32_t kFanCount = 5;
inline constexpr uint8_t kFanNoBank = 0xFF;  // a fan the controller has no registers for
inline constexpr uint8_t kFanCpuBank = 2;
inline constexpr uint8_t kFanSoftwareTemperatureBank = 0x0C;
inline constexpr uint8_t kFanNoSourceCode = 0xFF;
inline constexpr int32_t kFanListEnd = -1;

// The entry of a fan index, or null outside the table.
const FAN_DESC* FanDesc(uint32_t fanIndex);
// The first entry with a bank and this low-speed fan number, or null.
const FAN_DESC* FanDescByNumber(uint8_t fanNumber);
// The bank of a fan index; FAN_NO_BANK outside the table.
uint8_t FanBank(uint32_t fanIndex);

// The 5-bit select code of a temperature source item; FAN_NO_SOURCE_CODE when it has none.
uint8_t FanSourceCode(int32_t sourceId, bool specialBank);

// The PWM (1) or DC (2) mode of a fan from its stored control byte and the mode the firmware
// detected. False when a stored byte could not be read.
bool GetFanModeFromNVRAM(uint32_t featuresOffset, uint32_t featuresSize, uint32_t setupOffset,
                         uint32_t setupSize, uint32_t* mode);

// The controller is reprogrammed with its update bit (logical device 7, register 0x28 bit 4)
// cleared: the holder clears it for its scope and sets it again at the end. Callers hold the
// global lock around it.
inline constexpr uint8_t kFanUpdateDevice = 7;
inline constexpr uint8_t kFanUpdateRegister = 0x28;
inline constexpr uint8_t kFanUpdateBit = 0x10;
class FanControllerUpdate {
  public:
    FanControllerUpdate() { SioClearBits(kFanUpdateDevice, kFanUpdateRegister, kFanUpdateBit); }
    ~FanControllerUpdate() { SioSetBits(kFanUpdateDevice, kFanUpdateRegister, kFanUpdateBit); }
    FanControllerUpdate(const FanControllerUpdate&) = delete;
    FanControllerUpdate& operator=(const FanControllerUpdate&) = delete;
};

// Programs the fan's temperature sources: source -1 selects the multi-source mode with sources
// a, b and c (c 0: none). The caller holds the global lock.
void ZFanMultiSourceSelection(int32_t source, uint32_t fan, int32_t a, int32_t b, int32_t c);
inline constexpr uint32_t kFanSourceLockAttempts = 1000;

// Makes the fan in `bank` follow a software-supplied temperature: writes it to the fan's
// register in bank 0x0C and selects that register as the single source. False, with nothing
// written, for a bank that has no software temperature register. The caller holds the global
// lock and the controller update.
bool FanFollowSoftwareTemperature(uint8_t bank, uint8_t temperature);

}  // namespace hwitems
