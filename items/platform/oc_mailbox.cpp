#include "items/platform/oc_mailbox.h"

#include "items/platform/hardware_access.h"

namespace hwitems {

namespace {

constexpr uint64_t kBusyBit = uint64_t{1} << 63;
constexpr uint32_t kRunBit = 0x80000000;  // bit 63 as seen in the command half

uint32_t Low(uint64_t v) { return static_cast<uint32_t>(v); }
uint32_t High(uint64_t v) { return static_cast<uint32_t>(v >> 32); }

// Both forms: the request goes out once the mailbox is idle; the answer is read twice, 10 ms
// apart, and taken when at least one half agrees between the two reads.
uint32_t Transact(uint32_t mailboxType, uint32_t commandWord, uint32_t dataIn, uint32_t* dataOut,
                  uint32_t* completion) {
    // Each failing return leaves *completion and *dataOut as they were, so they hold an answer
    // only after kOcMailboxSuccess.
    if (mailboxType != kOcMailboxType) return kOcMailboxUnsupportedType;
    if (OcMailboxWaitReady(mailboxType) != kOcMailboxSuccess) return kOcMailboxTimeout;
    // The command word is widened before the shift, which puts its run bit at bit 63, the same bit
    // that is polled as busy.
    WriteMsr(kOcMailboxMsr, uint64_t{commandWord | kRunBit} << 32 | dataIn);
    // The read-backs below tell whether the processor finished; this wait only gives it time.
    OcMailboxWaitReady(mailboxType);
    const uint64_t first = ReadMsr(kOcMailboxMsr);
    DelayMs(10);
    const uint64_t second = ReadMsr(kOcMailboxMsr);
    // A response still marked busy is no response: its completion byte was never written.
    if ((first | second) & kBusyBit) return kOcMailboxTimeout;
    if (High(first) != High(second) && Low(first) != Low(second)) return kOcMailboxUnstable;
    *completion = High(first) & 0xFF;
    if (dataOut) *dataOut = Low(first);
    return kOcMailboxSuccess;
}

// The command takes bits 0-7, param1 bits 8-15 and param2 bits 16-23: 0x10, 1 and 2 give
// 0x00020110.
uint32_t CommandHalf(uint8_t command, uint8_t param1, uint8_t param2) {
    return uint32_t{command} | uint32_t{param1} << 8 | uint32_t{param2} << 16;
}

// A negative offset is sign-extended by the cast, so it must be masked or its upper ones would
// spill over the bits above its field.
uint32_t PackVfWord(const VfSettingsRecord& vf) {
    uint16_t target = 0;
    int16_t offset = 0;
    OcConvertTarget(vf.VoltageTarget, &target, 0);
    OcConvertOffset(vf.VoltageOffset, &offset, 0);
    return uint32_t{vf.MaxOcRatio} | (uint32_t{target} & kVfTargetMask) << kVfTargetShift |
           (uint32_t{vf.VoltageTargetMode} & 1) << kVfModeShift |
           (static_cast<uint32_t>(offset) & kVfOffsetMask) << kVfOffsetShift;
}

// The offset field is passed on without sign extension, because OcConvertOffset takes the sign
// from bit 10 itself.
void UnpackVfWord(uint32_t word, VfSettingsRecord* vf) {
    vf->MaxOcRatio = static_cast<uint8_t>(word);
    vf->VoltageTargetMode = static_cast<uint8_t>(word >> kVfModeShift & 1);
    OcConvertTarget(static_cast<uint16_t>(word >> kVfTargetShift & kVfTargetMask),
                    &vf->VoltageTarget, 1);
    OcConvertOffset(static_cast<int16_t>(word >> kVfOffsetShift & kVfOffsetMask),
                    &vf->VoltageOffset, 1);
}

// Adding half the divisor rounds to nearest only for values of 0 or more, since division truncates
// toward zero; OcConvertOffset therefore passes magnitudes and restores the sign afterwards.
int32_t RoundedScale(int32_t value, int32_t multiplier, int32_t divisor) {
    return (value * multiplier + divisor / 2) / divisor;
}

}  // namespace

// The delay comes before the check, so even an idle mailbox costs one wait. Another mailbox type
// counts as busy until the polls run out.
uint32_t OcMailboxWaitReady(uint32_t mailboxType) {
    for (uint32_t poll = 0; poll < kOcMailboxPolls; ++poll) {
        bool busy = true;
        if (mailboxType == kOcMailboxType) busy = (ReadMsr(kOcMailboxMsr) & kBusyBit) != 0;
        DelayMs(1);
        if (!busy) return kOcMailboxSuccess;
    }
    return kOcMailboxTimeout;
}

uint32_t OcMailboxWrite(uint32_t mailboxType, uint32_t commandWord, uint32_t data,
                        uint32_t* completion) {
    return Transact(mailboxType, commandWord, data, nullptr, completion);
}

uint32_t OcMailboxRead(uint32_t mailboxType, uint32_t commandWord, uint32_t* data,
                       uint32_t* completion) {
    // *data is both the request's data half and the place for the answer.
    return Transact(mailboxType, commandWord, *data, data, completion);
}

// The record must be of the type that belongs to the command, since the casts are unchecked. An
// unknown command yields two zero halves.
void OcBuildRequest(const void* record, uint8_t command, uint32_t* dataHalf,
                    uint32_t* commandHalf) {
    *dataHalf = 0;
    *commandHalf = 0;
    switch (command) {
        case kOcCmdGetCapabilities:
            *commandHalf =
                CommandHalf(command, static_cast<const OcCapabilities*>(record)->Domain, 0);
            break;
        case kOcCmdGetVfSettings:
        case kOcCmdSetVfSettings: {
            const auto* vf = static_cast<const VfItem*>(record);
            *commandHalf = CommandHalf(command, vf->Domain, vf->Param2);
            if (command == kOcCmdSetVfSettings) *dataHalf = PackVfWord(vf->VfSettings);
            break;
        }
        case kOcCmdGetFivrConfig:
            *commandHalf = CommandHalf(command, 0, 0);
            break;
        case kOcCmdSetFivrConfig: {
            // Only the lowest bit of each field is sent: FivrBit2 = 1 with FivrBit3 = 0 gives a
            // data half of 4.
            const auto* fivr = static_cast<const FivrConfig*>(record);
            *commandHalf = CommandHalf(command, 0, 0);
            *dataHalf = uint32_t{fivr->FivrBit2 & 1u} << 2 | uint32_t{fivr->FivrBit3 & 1u} << 3;
            break;
        }
        default:
            break;
    }
}

uint32_t GetOcCapabilities(OcCapabilities* capabilities, uint32_t* completion) {
    uint32_t data = 0, command = 0;
    OcBuildRequest(capabilities, kOcCmdGetCapabilities, &data, &command);
    const uint32_t status = OcMailboxRead(kOcMailboxType, command, &data, completion);
    // Data of 0x350 gives RatioLimit 0x50, RatioOcAllowed 1, CapFlag9 1 and CapFlag10 0; on
    // failure the record keeps its old values.
    if (OcSucceeded(status, *completion)) {
        capabilities->RatioLimit = static_cast<uint8_t>(data);
        capabilities->RatioOcAllowed = data >> 8 & 1;
        capabilities->CapFlag9 = data >> 9 & 1;
        capabilities->CapFlag10 = data >> 10 & 1;
    }
    return status;
}

uint32_t GetVfSettings(VfItem* item, uint32_t* completion) {
    uint32_t data = 0, command = 0;
    OcBuildRequest(item, kOcCmdGetVfSettings, &data, &command);
    const uint32_t status = OcMailboxRead(kOcMailboxType, command, &data, completion);
    if (OcSucceeded(status, *completion)) UnpackVfWord(data, &item->VfSettings);
    return status;
}

// Ratio, mode, target and offset travel in one word, so to change one of them, start from the
// record GetVfSettings filled.
uint32_t SetVfSettings(VfItem item, uint32_t* completion) {
    uint32_t data = 0, command = 0;
    OcBuildRequest(&item, kOcCmdSetVfSettings, &data, &command);
    return OcMailboxWrite(kOcMailboxType, command, data, completion);
}

uint32_t GetFivrConfig(FivrConfig* config, uint32_t* completion) {
    uint32_t data = 0, command = 0;
    OcBuildRequest(config, kOcCmdGetFivrConfig, &data, &command);
    const uint32_t status = OcMailboxRead(kOcMailboxType, command, &data, completion);
    if (OcSucceeded(status, *completion)) {
        config->FivrBit2 = data >> 2 & 1;
        config->FivrBit3 = data >> 3 & 1;
    }
    return status;
}

// Both bits are sent together, so the one not being changed must carry its present value.
uint32_t SetFivrConfig(FivrConfig config, uint32_t* completion) {
    uint32_t data = 0, command = 0;
    OcBuildRequest(&config, kOcCmdSetFivrConfig, &data, &command);
    return OcMailboxWrite(kOcMailboxType, command, data, completion);
}

void OcConvertTarget(uint16_t value, uint16_t* out, uint8_t direction) {
    constexpr int32_t kMaxUnits = kVfTargetMask;
    const int32_t v = value;  // 65535 mV scales well within 32 bits
    if (direction == 0) {
        int32_t units = v == 0 ? 0 : RoundedScale(v, 1024, 1000);
        if (units > kMaxUnits) units = kMaxUnits;
        *out = static_cast<uint16_t>(units);
    } else if (direction == 1) {
        *out = static_cast<uint16_t>(v == 0 ? 0 : RoundedScale(v, 1000, 1024));
    }
}

void OcConvertOffset(int16_t value, int16_t* out, uint8_t direction) {
    constexpr int32_t kMaxUnits = 1023;   // the largest positive 11-bit value
    constexpr int32_t kMinUnits = -1024;  // the smallest
    if (direction == 0) {
        const bool negative = (static_cast<uint16_t>(value) & 0x8000) != 0;
        // Negated in 32 bits: -32768 has no 16-bit magnitude and must saturate as well.
        const int32_t magnitude = negative ? -int32_t{value} : value;
        int32_t units = RoundedScale(magnitude, 1024, 1000);
        units = negative ? -units : units;
        if (units > kMaxUnits) units = kMaxUnits;
        if (units < kMinUnits) units = kMinUnits;
        *out = static_cast<int16_t>(value == 0 ? 0 : units);
    } else if (direction == 1) {
        const int32_t field = static_cast<uint16_t>(value) & kVfOffsetMask;
        const bool negative = (field & 0x400) != 0;
        const int32_t magnitude = negative ? 2048 - field : field;
        const int32_t millivolts = RoundedScale(magnitude, 1000, 1024);
        *out = static_cast<int16_t>(negative ? -millivolts : millivolts);
    } else {
        *out = 0;
    }
}

}  // namespace hwitems
