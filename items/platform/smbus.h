#pragma once
// The chipset's SMBus host controller (PCI 0:31.4), driven through its I/O registers in the
// manner of the platform SMBus host-controller interface: one execute operation with an
// operation code, a 7-bit device address, a command byte, a length and a buffer, and byte,
// word and block wrappers over it. Results are UEFI-style numbers.
//
// The controller's in-use semaphore arbitrates against firmware and other software: a
// controller another agent holds is not used, and a transaction never releases a semaphore it
// did not take. A missing controller (base 0) is reported as a device error without any port
// access. Device answers are not trusted: a block count of 0, above 32 or above the caller's
// length fails the transaction and nothing is written past the caller's buffer.
#include <cstdint>

namespace hwitems {

// Controller registers, I/O offsets from the base.
inline constexpr uint16_t kSmbusHostStatus = 0x00;
inline constexpr uint16_t kSmbusHostControl = 0x02;
inline constexpr uint16_t kSmbusHostCommand = 0x03;
inline constexpr uint16_t kSmbusTargetAddress = 0x04;  // address << 1, bit 0 = read
inline constexpr uint16_t kSmbusDatA0 = 0x05;           // first data byte, or block count
inline constexpr uint16_t kSmbusDatA1 = 0x06;
inline constexpr uint16_t kSmbusBlockData = 0x07;
inline constexpr uint16_t kSmbusAuxControl = 0x0D;

// Host status bits.
inline constexpr uint8_t kSmbusStsBusy = 0x01;
inline constexpr uint8_t kSmbusStsIntr = 0x02;  // transaction done
inline constexpr uint8_t kSmbusStsDevErr = 0x04;
inline constexpr uint8_t kSmbusStsBusErr = 0x08;
inline constexpr uint8_t kSmbusStsFailed = 0x10;
inline constexpr uint8_t kSmbusStsInuse = 0x40;  // reading sets it, writing 1 clears it
inline constexpr uint8_t kSmbusStsByteDone = 0x80;
inline constexpr uint8_t kSmbusStsErrors = 0x1C;
inline constexpr uint8_t kSmbusStsClear = 0xBF;  // every bit but in-use

// Host control: protocol in bits 4:2, last byte, start.
inline constexpr uint8_t kSmbusProtocolByte = 0x04;
inline constexpr uint8_t kSmbusProtocolByteData = 0x08;
inline constexpr uint8_t kSmbusProtocolWordData = 0x0C;
inline constexpr uint8_t kSmbusProtocolBlock = 0x14;
inline constexpr uint8_t kSmbusControlLastByte = 0x20;
inline constexpr uint8_t kSmbusControlStart = 0x40;

inline constexpr uint16_t kSmbusIoDelayPort = 0xED;
inline constexpr uint16_t kSmbusBlockPreparePort = 0x406;  // written with 2 before a block

// Polls and waits.
inline constexpr uint32_t kSmbusClaimWaits = 1000;       // 1 ms each
inline constexpr uint32_t kSmbusDonePolls = 0x6000;      // also bounds each byte-done wait
inline constexpr uint32_t kSmbusFinishPolls = 0x3FFF;
inline constexpr uint32_t kSmbusMaxLength = 32;
inline constexpr uint32_t kSmbusBlockChunk = 31;

// Operation codes.
inline constexpr uint32_t kSmbusSendByte = 3;
inline constexpr uint32_t kSmbusReadByte = 4;
inline constexpr uint32_t kSmbusWriteByte = 5;
inline constexpr uint32_t kSmbusReadWord = 6;
inline constexpr uint32_t kSmbusWriteWord = 7;
inline constexpr uint32_t kSmbusReadBlock = 8;
inline constexpr uint32_t kSmbusWriteBlock = 9;

// Results.
inline constexpr uint32_t kSmbusSuccess = 0;
inline constexpr uint32_t kSmbusUnsupported = 1;  // operation code not served
inline constexpr uint32_t kSmbusInvalidParameter = 0x80000002;
inline constexpr uint32_t kSmbusDeviceError = 0x80000007;

// The controller's I/O base (register 0x20 of 0:31.4, bits 15:4), or 0 when there is no
// controller or its configuration space cannot be mapped. A found base is kept for the
// process; a missing one is looked up again next time.
uint16_t GetSmbusBase();
// Drops a kept base, for a host that puts a different machine under the provider.
void ForgetSmbusBase();

// *length: in, the buffer's capacity in bytes (low byte, above 32 taken as 32); out, for the
// block operations, the bytes transferred (0 after a failure). A capacity below the
// operation's own byte count (a word into one byte) is an invalid parameter.
uint32_t SmbusExecute(uint16_t base, uint8_t address, uint8_t command, uint32_t operation,
                      uint32_t* length, uint8_t* buffer);

// The byte in the low 8 bits; the upper bits carry the upper bits of the execute result.
uint32_t SmbusReadByte(uint8_t address, uint8_t command);
uint32_t SmbusWriteByte(uint8_t address, uint8_t command, uint8_t value);
// The word in the low 16 bits; the upper bits carry the upper bits of the execute result.
uint32_t SmbusReadWord(uint8_t address, uint8_t command);
uint32_t SmbusWriteWord(uint8_t address, uint8_t command, uint16_t value);

// A result of the read wrappers that is not a value.
constexpr bool SmbusByteFailed(uint32_t result) { return (result & 0xFFFFFF00u) != 0; }
constexpr bool SmbusWordFailed(uint32_t result) { return (result & 0xFFFF0000u) != 0; }

// Chunks of at most 31 bytes at commands firstCommand + bytes done. They stop at the first
// failing chunk and return its result; 0 when every chunk succeeded.
uint32_t SmbusReadBlock(uint8_t address, uint8_t firstCommand, uint32_t length, uint8_t* buffer);
uint32_t SmbusWriteBlock(uint8_t address, uint8_t firstCommand, uint32_t length,
                         const uint8_t* data);

}  // namespace hwitems
