// The execute operation: the operation table, the controller claim, one transaction and the
// controller base lookup.
#include "common/hwax_access.h"
#include "items/platform/hardware_access.h"
#include "items/platform/smbus.h"

namespace hwitems {

namespace {

struct SmbusOperation {
    uint32_t code;
    bool read;
    uint8_t protocol;
    uint8_t bytes;  // data bytes of the fixed protocols; 0 for the block protocol
};

// Send byte has 0 data bytes because its data travels in the command register, so LoadWriteData
// writes nothing for it.
constexpr SmbusOperation kOperations[] = {
    {kSmbusSendByte, false, kSmbusProtocolByte, 0},
    {kSmbusReadByte, true, kSmbusProtocolByteData, 1},
    {kSmbusWriteByte, false, kSmbusProtocolByteData, 1},
    {kSmbusReadWord, true, kSmbusProtocolWordData, 2},
    {kSmbusWriteWord, false, kSmbusProtocolWordData, 2},
    {kSmbusReadBlock, true, kSmbusProtocolBlock, 0},
    {kSmbusWriteBlock, false, kSmbusProtocolBlock, 0},
};

const SmbusOperation* FindOperation(uint32_t code) {
    for (const SmbusOperation& op : kOperations) {
        if (op.code == code) return &op;
    }
    return nullptr;
}

// One transaction on the controller at `base`.
class SmbusTransaction {
  public:
    // The operation is held by reference and the buffer by pointer, so both must outlive the
    // transaction. For a block read, count is the buffer's capacity until the device's own count
    // replaces it.
    SmbusTransaction(uint16_t base, const SmbusOperation& op, uint8_t* buffer, uint32_t count)
        : base_(base), op_(op), buffer_(buffer), count_(count) {}

    // count() afterwards: the bytes transferred.
    uint32_t Run(uint8_t addressByte, uint8_t command);
    uint32_t Count() const { return count_; }

  private:
    bool Block() const { return op_.protocol == kSmbusProtocolBlock; }
    uint8_t Status() { return PortReadByte(Port(kSmbusHostStatus)); }
    void WriteStatus(uint8_t v) { PortWriteByte(Port(kSmbusHostStatus), v); }
    uint16_t Port(uint16_t offset) const { return static_cast<uint16_t>(base_ + offset); }

    bool Claim();
    void LoadWriteData();
    void Start();
    uint32_t WaitDone();
    uint32_t WaitByteDone();
    uint32_t CollectReadData();
    uint32_t ReadBlockBytes();
    uint32_t SendRemainingBlockBytes();
    void Finish();

    uint16_t base_;
    const SmbusOperation& op_;
    uint8_t* buffer_;
    uint32_t count_;
};

// Reading the status register sets the in-use bit, so the read that finds it clear is itself the
// claim. After the first read there are up to 1000 waits of 1 ms, each followed by another read.
bool SmbusTransaction::Claim() {
    uint8_t status = Status();
    for (uint32_t waits = 0; status & kSmbusStsInuse; ++waits) {
        // Another agent holds the controller: its transaction is left alone.
        if (waits == kSmbusClaimWaits) return false;
        DelayMs(1);
        status = Status();
    }
    return true;
}

// A block write loads its length and first byte here; SendRemainingBlockBytes feeds the others
// while the transfer runs.
void SmbusTransaction::LoadWriteData() {
    if (Block()) {
        PortWriteByte(Port(kSmbusDatA0), count_);
        PortWriteByte(Port(kSmbusBlockData), buffer_[0]);
        return;
    }
    if (op_.bytes >= 1) PortWriteByte(Port(kSmbusDatA0), buffer_[0]);
    if (op_.bytes >= 2) PortWriteByte(Port(kSmbusDatA1), buffer_[1]);
}

void SmbusTransaction::Start() {
    // This write replaces the whole control register, which also drops a last-byte bit left by an
    // earlier block read.
    PortWriteByte(Port(kSmbusHostControl), op_.protocol);
    if (Block()) PortWriteByte(kSmbusBlockPreparePort, 2);
    PortWriteByte(Port(kSmbusHostControl), op_.protocol | kSmbusControlStart);
}

uint32_t SmbusTransaction::WaitDone() {
    constexpr uint8_t kAnyEnd = kSmbusStsByteDone | kSmbusStsErrors | kSmbusStsIntr;
    // A block transfer reports progress byte by byte, so its first milestone is byte-done; the
    // fixed protocols end with the interrupt bit.
    const uint8_t done = Block() ? kSmbusStsByteDone : kSmbusStsIntr;
    uint8_t status = 0;
    for (uint32_t i = 0; i < kSmbusDonePolls; ++i) {
        PortReadByte(kSmbusIoDelayPort);
        status = Status();
        if (status & kAnyEnd) break;
    }
    // An error bit outweighs a done bit. Running out of polls also lands here, with neither done
    // bit set, and gives a device error.
    return (status & done) && !(status & kSmbusStsErrors) ? kSmbusSuccess : kSmbusDeviceError;
}

uint32_t SmbusTransaction::WaitByteDone() {
    for (uint32_t i = 0; i < kSmbusDonePolls; ++i) {
        const uint8_t status = Status();
        PortWriteByte(kSmbusIoDelayPort, status);
        // Errors are tested first, so a byte that arrives together with an error bit is not
        // accepted.
        if (status & kSmbusStsErrors) return kSmbusDeviceError;
        if (status & kSmbusStsByteDone) return kSmbusSuccess;
    }
    return kSmbusDeviceError;
}

uint32_t SmbusTransaction::CollectReadData() {
    if (Block()) return ReadBlockBytes();
    // Only the protocol's own bytes: a byte read fills one byte of the caller's buffer.
    if (op_.bytes >= 1) buffer_[0] = PortReadByte(Port(kSmbusDatA0));
    if (op_.bytes >= 2) buffer_[1] = PortReadByte(Port(kSmbusDatA1));
    return kSmbusSuccess;
}

uint32_t SmbusTransaction::ReadBlockBytes() {
    // count_ still holds the caller's capacity, at most 32, so the one comparison below enforces
    // both the protocol's limit and the buffer's.
    const uint32_t count = PortReadByte(Port(kSmbusDatA0));
    // The count is the device's word: it must fit the protocol and the caller's buffer.
    if (count == 0 || count > count_) return kSmbusDeviceError;
    for (uint32_t i = 0; i < count; ++i) {
        // The first pass returns at once, because WaitDone saw byte-done and left it set.
        const uint32_t waited = WaitByteDone();
        if (waited != kSmbusSuccess) return waited;
        buffer_[i] = PortReadByte(Port(kSmbusBlockData));
        if (i + 1 == count) {
            PortWriteByte(Port(kSmbusHostControl), kSmbusProtocolBlock | kSmbusControlLastByte);
        }
        // Byte-done must be cleared after the data is taken; otherwise the next wait would accept
        // the old flag and store a byte that has not arrived.
        WriteStatus(kSmbusStsByteDone);
    }
    count_ = count;
    return kSmbusSuccess;
}

// Starts at 1 because byte 0 was loaded before the start. Each wait confirms the byte before it,
// so 3 bytes take two passes and the final wait for the third.
uint32_t SmbusTransaction::SendRemainingBlockBytes() {
    for (uint32_t i = 1; i < count_; ++i) {
        const uint32_t waited = WaitByteDone();
        if (waited != kSmbusSuccess) return waited;
        PortWriteByte(Port(kSmbusBlockData), buffer_[i]);
        WriteStatus(kSmbusStsByteDone);
    }
    const uint32_t waited = WaitByteDone();
    if (waited == kSmbusSuccess) WriteStatus(kSmbusStsByteDone);
    return waited;
}

// Runs after success and failure alike once the claim is held, so that no path keeps the
// semaphore. The wait for an end bit is bounded, and the cleanup goes ahead even if none appears.
void SmbusTransaction::Finish() {
    constexpr uint8_t kEnded = kSmbusStsErrors | kSmbusStsIntr;
    for (uint32_t i = 0; i < kSmbusFinishPolls; ++i) {
        if (Status() & kEnded) break;
    }
    // kSmbusStsClear leaves out the in-use bit, so the semaphore stays held until the last write
    // below, when the registers are no longer needed.
    WriteStatus(kSmbusStsClear);
    const uint8_t aux = PortReadByte(Port(kSmbusAuxControl));
    PortWriteByte(Port(kSmbusAuxControl), aux & ~1u);
    WriteStatus(kSmbusStsInuse);  // releases the semaphore this transaction took
}

uint32_t SmbusTransaction::Run(uint8_t addressByte, uint8_t command) {
    // A failed claim returns without Finish, which would release a semaphore that belongs to
    // another agent.
    if (!Claim()) {
        count_ = 0;
        return kSmbusDeviceError;
    }
    Status();
    // Old status bits are cleared before the start, or WaitDone could take the end of an earlier
    // transaction for this one's.
    WriteStatus(kSmbusStsClear);
    PortWriteByte(Port(kSmbusHostCommand), command);
    PortWriteByte(Port(kSmbusTargetAddress), addressByte);
    if (!op_.read) LoadWriteData();
    Start();
    uint32_t result = WaitDone();
    if (result == kSmbusSuccess && op_.read) result = CollectReadData();
    if (result == kSmbusSuccess && !op_.read && Block()) result = SendRemainingBlockBytes();
    Finish();
    if (result != kSmbusSuccess) count_ = 0;
    return result;
}

}  // namespace

uint32_t SmbusExecute(uint16_t base, uint8_t address, uint8_t command, uint32_t operation,
                      uint32_t* length, uint8_t* buffer) {
    // Only the low byte counts: 0x100 becomes 0 and is refused, while 0x28 is cut to 32.
    uint32_t capacity = *length & 0xFF;
    if (capacity > kSmbusMaxLength) capacity = kSmbusMaxLength;
    if (capacity == 0) return kSmbusInvalidParameter;
    const SmbusOperation* op = FindOperation(operation);
    if (op == nullptr) return kSmbusUnsupported;
    if (capacity < op->bytes) return kSmbusInvalidParameter;
    // Base 0 would put the controller's registers on the legacy DMA ports.
    if (base == 0) return kSmbusDeviceError;
    // The 7-bit address moves up one place to make room for the read bit: device 0x50 becomes 0xA1
    // for a read and 0xA0 for a write.
    const uint8_t addressByte = static_cast<uint8_t>(address << 1 | (op->read ? 1 : 0));
    // Send byte carries its data byte as the command byte.
    if (op->code == kSmbusSendByte) command = buffer[0];
    // The fixed protocols use their own byte count however large the buffer is, so a word read
    // with a capacity of 32 fills two bytes.
    const uint32_t count = op->protocol == kSmbusProtocolBlock ? capacity : op->bytes;
    SmbusTransaction transaction(base, *op, buffer, count);
    const uint32_t result = transaction.Run(addressByte, command);
    // The checks above return before this point, so after an early refusal *length still holds the
    // caller's value and not 0.
    if (op->protocol == kSmbusProtocolBlock) *length = transaction.Count();
    return result;
}

namespace {
// Device 31 gives 31 << 15 = 0xF8000, function 4 adds 0x4000 and the register 0x20. The 1 MiB
// window below covers bus 0, so this offset lies inside it.
constexpr uint32_t kSmbusFunctionOffset = 0xFC020;  // 0:31.4 register 0x20
constexpr uint32_t kConfigWindowLength = 0x100000;
uint16_t g_smbusBase;  // 0 until a controller was found
}  // namespace

uint16_t GetSmbusBase() {
    if (g_smbusBase != 0) return g_smbusBase;
    hw::Mapping config(PCIE_CONFIG_BASE, kConfigWindowLength);
    if (!config) return 0;
    const uint16_t raw =
        *reinterpret_cast<const volatile uint16_t*>(config.GetBytes() + kSmbusFunctionOffset);
    // All ones: no function answers at 0:31.4.
    if (raw == 0xFFFF) return 0;
    // The low four bits are not part of the address: 0xF041 gives 0xF040. If the masked value is
    // 0, nothing is kept and the next call looks again.
    g_smbusBase = raw & 0xFFF0;
    return g_smbusBase;
}

void ForgetSmbusBase() { g_smbusBase = 0; }

}  // namespace hwitems
