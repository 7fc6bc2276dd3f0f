#pragma once
// The processor's overclocking mailbox behind MSR 0x150, and the conversion of voltages between
// millivolts and the mailbox's 1/1024-volt units. Every CPU tuning item that changes a ratio
// limit or an internal voltage goes through here; nothing is cached between calls.
//
// A transaction answers a status (OC_MAILBOX_*) and, when the status is 0, a completion code:
// the processor's verdict, 0 for success. Callers treat a non-zero status or a non-zero
// completion code as failure; the typed reads then leave their records as they were.
#include <cstdint>

#include "items/platform/msr.h"

namespace hwitems {

inline constexpr uint32_t kOcMailboxMsr = msr::kOcMailbox;
inline constexpr uint32_t kOcMailboxType = 2;  // the only mailbox type served
inline constexpr uint32_t kOcMailboxPolls = 1000;

inline constexpr uint32_t kOcMailboxSuccess = 0;
inline constexpr uint32_t kOcMailboxUnsupportedType = 1;
inline constexpr uint32_t kOcMailboxUnstable = 0x80000002;
inline constexpr uint32_t kOcMailboxTimeout = 0x80000012;

// Command numbers (byte 0 of the command half).
inline constexpr uint8_t kOcCmdGetCapabilities = 0x01;
inline constexpr uint8_t kOcCmdGetVfSettings = 0x10;
inline constexpr uint8_t kOcCmdSetVfSettings = 0x11;
inline constexpr uint8_t kOcCmdGetFivrConfig = 0x14;
inline constexpr uint8_t kOcCmdSetFivrConfig = 0x15;
inline constexpr uint8_t kOcCmdAvxRatioOffset = 0x1A;

// Mailbox domains (param1).
inline constexpr uint8_t kOcDomainCore = 0;
inline constexpr uint8_t kOcDomainGraphics = 1;
inline constexpr uint8_t kOcDomainRing = 2;
inline constexpr uint8_t kOcDomainSystemAgent = 4;
inline constexpr uint8_t kOcDomainL2 = 5;

#pragma pack(push, 1)
struct VfSettingsRecord {
    uint8_t MaxOcRatio;
    uint8_t VoltageTargetMode;
    uint16_t VoltageTarget;  // millivolts; 0 = no target
    int16_t VoltageOffset;   // millivolts
};
struct VfItem {
    VfSettingsRecord VfSettings;
    uint8_t Param2;  // always 0
    uint8_t Domain;
};
struct OcCapabilities {
    uint8_t RatioLimit;
    uint8_t RatioOcAllowed;
    uint8_t CapFlag9;
    uint8_t CapFlag10;
    uint8_t Domain;  // input
};
struct FivrConfig {
    uint8_t FivrBit2;
    uint8_t FivrBit3;
};
#pragma pack(pop)
static_assert(sizeof(VfItem) == 8);
static_assert(sizeof(OcCapabilities) == 5);
static_assert(sizeof(FivrConfig) == 2);

// Voltage/frequency word (data half of commands 0x10 and 0x11).
inline constexpr uint32_t kVfTargetShift = 8;
inline constexpr uint32_t kVfTargetMask = 0xFFF;
inline constexpr uint32_t kVfModeShift = 20;
inline constexpr uint32_t kVfOffsetShift = 21;
inline constexpr uint32_t kVfOffsetMask = 0x7FF;

// Polls until the busy bit (63) is clear: OC_MAILBOX_SUCCESS or OC_MAILBOX_TIMEOUT.
uint32_t OcMailboxWaitReady(uint32_t mailboxType);
// One transaction. commandWord is the command half without the run bit. The write form
// discards the response data; the read form sends *data and replaces it with the response.
// *completion is written only when the status is OC_MAILBOX_SUCCESS.
uint32_t OcMailboxWrite(uint32_t mailboxType, uint32_t commandWord, uint32_t data,
                        uint32_t* completion);
uint32_t OcMailboxRead(uint32_t mailboxType, uint32_t commandWord, uint32_t* data,
                       uint32_t* completion);

// Packs a record into the data and command halves of command 0x01, 0x10, 0x11, 0x14 or 0x15;
// any other command leaves both 0. record points to the record the command takes.
void OcBuildRequest(const void* record, uint8_t command, uint32_t* dataHalf, uint32_t* commandHalf);

uint32_t GetOcCapabilities(OcCapabilities* capabilities, uint32_t* completion);
uint32_t GetVfSettings(VfItem* item, uint32_t* completion);
uint32_t SetVfSettings(VfItem item, uint32_t* completion);
uint32_t GetFivrConfig(FivrConfig* config, uint32_t* completion);
uint32_t SetFivrConfig(FivrConfig config, uint32_t* completion);

// Whether a transaction's outcome is a success of the processor.
inline bool OcSucceeded(uint32_t status, uint32_t completion) {
    return status == kOcMailboxSuccess && completion == 0;
}

// Direction 0: millivolts to mailbox units; 1: units to millivolts. Any other direction leaves
// the target output unchanged and sets the offset output to 0.
//
// Millivolts that the fields cannot hold are clamped to the largest value they can: a target
// to 0xFFF units (4000 mV and above), an offset to -1024 ... +1023 units (-1000 ... +999 mV),
// so an encoded value never wraps into another meaning.
void OcConvertTarget(uint16_t value, uint16_t* out, uint8_t direction);
void OcConvertOffset(int16_t value, int16_t* out, uint8_t direction);

}  // namespace hwitems
