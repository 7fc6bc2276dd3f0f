#pragma once
// The Super I/O chip through its configuration ports (registers grouped by logical device)
// and the hardware monitor through its index/data pair (registers grouped in banks), with the
// general-purpose pin operations built on both. No state and no lock: a caller that shares the
// chip with firmware holds the ACPI global lock around its sequences.
//
// Port accesses report nothing. A chip that is absent reads 0xFF everywhere.
#include <cstdint>

#include "contracts/super_io_gpio.h"

namespace hwitems {

inline constexpr uint16_t kSioIndexPort = 0x2E;
inline constexpr uint16_t kSioDataPort = 0x2F;
inline constexpr uint8_t kSioEnterKey = 0x87;  // written twice
inline constexpr uint8_t kSioExitKey = 0xAA;
inline constexpr uint8_t kSioDeviceSelect = 0x07;
inline constexpr uint8_t kSioActivation = contracts::sio::kActivationRegister;

inline constexpr uint16_t kHwmIndexPort = 0x295;
inline constexpr uint16_t kHwmDataPort = 0x296;
inline constexpr uint8_t kHwmBankSelect = 0x4E;  // low nibble: bank; high nibble kept

// One configuration sequence each: enter, select the device, index the register, act, leave.
void SioRead(uint8_t device, uint8_t reg, uint8_t* value);
void SioWrite(uint8_t device, uint8_t reg, uint8_t value);
void SioSetBits(uint8_t device, uint8_t reg, uint8_t mask);
void SioClearBits(uint8_t device, uint8_t reg, uint8_t mask);
// Sets bit `bit` (0-7) of the register to 1 when value is non-zero, else 0 (two sequences).
void SioWriteBit(uint8_t device, uint8_t reg, uint8_t bit, uint8_t value);

// The bank is selected anew on every access.
void HwmSelectBank(uint8_t bank);
uint8_t HwmRead(uint8_t bank, uint8_t index, uint8_t* value);
void HwmWrite(uint8_t bank, uint8_t index, uint8_t value);

// Pins are numbered group * 10 + bit (groups 0-9, bits 0-7; contracts/super_io_gpio.h).
// False for a group outside the table.
bool SioGpioGroupRegs(uint8_t group, uint8_t* device, uint8_t* dataRegister);
const contracts::sio::GpioGroup* SioGpioGroup(uint8_t group);

namespace OemLib {
// Makes the pin an input (inOut non-zero) or an output driving level (non-zero = high).
void ConfigSioGpio(uint8_t pin, uint8_t inOut, uint8_t level);
// 1 when the pin's data bit is set, else 0 (also for a pin number outside the table).
uint8_t ReadSioGpioLevel(uint8_t pin);
}  // namespace OemLib

}  // namespace hwitems
