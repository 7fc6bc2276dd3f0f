/*
 * Reads the fan setup variable through the SMM variable protocol and programs the control mode of
 * every fan controller output through the chip's index and data ports.
 */
#include "board/firmware/smm/fan_setup.h"

#include <vector>

#include "board/machine/port_bus.h"
#include "contracts/fan_controller.h"

namespace board {

namespace {

using namespace contracts::fan;

// {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}
constexpr EFI_GUID kSetupGuid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
constexpr size_t kRecordSize = 24;
constexpr uint16_t kIndexPort = 0x295, kDataPort = 0x296;
constexpr uint8_t kBankSelect = 0x4E;

// The index port selects the register that the next data port access reaches, so the index write
// must come first.
uint8_t Read(PortBus& ports, uint8_t index) {
    ports.Write(kIndexPort, index, 1);
    return static_cast<uint8_t>(ports.Read(kDataPort, 1));
}

void Write(PortBus& ports, uint8_t index, uint8_t value) {
    ports.Write(kIndexPort, index, 1);
    ports.Write(kDataPort, value, 1);
}

}  // namespace

void ApplyFanSetup(const SMM_VARIABLE_PROTOCOL& v, PortBus& ports) {
    std::vector<uint8_t> setup(kOutputCount * kRecordSize);
    UINTN size = setup.size();
    UINT32 attributes = 0;
    if (v.SmmGetVariable(u"OrvoZFanSetupData", &kSetupGuid, &attributes, &size, setup.data()) !=
            EFI_SUCCESS ||
        size < setup.size()) {
        return;
    }
    const uint8_t found = Read(ports, kBankSelect);
    for (unsigned fan = 0; fan < kOutputCount; ++fan) {
        const uint8_t control = setup[fan * kRecordSize];
        // The bank number goes into the low four bits and the upper four keep what was found:
        // found 0x80 with bank 2 writes 0x82. The select must precede the kOutputControl write,
        // which lands in the selected bank.
        Write(ports, kBankSelect, static_cast<uint8_t>((found & 0xF0) | kOutputs[fan].bank));
        Write(ports, kOutputControl,
              control == kOutputPwm || control == kOutputDc ? control : kOutputBySense);
    }
    Write(ports, kBankSelect, found);
}

}  // namespace board
