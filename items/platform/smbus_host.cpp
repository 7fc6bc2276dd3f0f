// The execute operation: the operation table, the controller claim, one transaction and the
// controller base lookup.
#include "common/hwax_access.h"
#include "items/platform/hardware_access.h"
#include "items/platform/smbus.h"

namespace {

struct SmbusOperation {
    uint32_t code;
    bool read;
    uint8_t protocol;
    uint8_t bytes;  // data bytes of the fixed protocols; 0 for the block protocol
};

constexpr SmbusOperation kOperations[] = {
    {SMBUS_SEND_BYTE, false, SMBUS_PROTOCOL_BYTE, 0},
    {SMBUS_READ_BYTE, true, SMBUS_PROTOCOL_BYTE_DATA, 1},
    {SMBUS_WRITE_BYTE, false, SMBUS_PROTOCOL_BYTE_DATA, 1},
    {SMBUS_READ_WORD, true, SMBUS_PROTOCOL_WORD_DATA, 2},
    {SMBUS_WRITE_WORD, false, SMBUS_PROTOCOL_WORD_DATA, 2},
    {SMBUS_READ_BLOCK, true, SMBUS_PROTOCOL_BLOCK, 0},
    {SMBUS_WRITE_BLOCK, false, SMBUS_PROTOCOL_BLOCK, 0},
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
    SmbusTransaction(uint16_t base, const SmbusOperation& op, uint8_t* buffer, uint32_t count)
        : base_(base), op_(op), buffer_(buffer), count_(count) {}

    // count() afterwards: the bytes transferred.
    uint32_t Run(uint8_t addressByte, uint8_t command);
    uint32_t count() const { return count_; }

  private:
    bool Block() const { return op_.protocol == SMBUS_PROTOCOL_BLOCK; }
    uint8_t Status() { return PortReadByte(Port(SMBUS_HOST_STATUS)); }
    void WriteStatus(uint8_t v) { PortWriteByte(Port(SMBUS_HOST_STATUS), v); }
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

bool SmbusTransaction::Claim() {
    uint8_t status = Status();
    for (uint32_t waits = 0; status & SMBUS_STS_INUSE; ++waits) {
        // Another agent holds the controller: its transaction is left alone.
        if (waits == SMBUS_CLAIM_WAITS) return false;
        DelayMs(1);
        status = Status();
    }
    return true;
}

void SmbusTransaction::LoadWriteData() {
    if (Block()) {
        PortWriteByte(Port(SMBUS_DATA0), count_);
        PortWriteByte(Port(SMBUS_BLOCK_DATA), buffer_[0]);
        return;
    }
    if (op_.bytes >= 1) PortWriteByte(Port(SMBUS_DATA0), buffer_[0]);
    if (op_.bytes >= 2) PortWriteByte(Port(SMBUS_DATA1), buffer_[1]);
}

void SmbusTransaction::Start() {
    PortWriteByte(Port(SMBUS_HOST_CONTROL), op_.protocol);
    if (Block()) PortWriteByte(SMBUS_BLOCK_PREPARE_PORT, 2);
    PortWriteByte(Port(SMBUS_HOST_CONTROL), op_.protocol | SMBUS_CONTROL_START);
}

uint32_t SmbusTransaction::WaitDone() {
    constexpr uint8_t kAnyEnd = SMBUS_STS_BYTE_DONE | SMBUS_STS_ERRORS | SMBUS_STS_INTR;
    const uint8_t done = Block() ? SMBUS_STS_BYTE_DONE : SMBUS_STS_INTR;
    uint8_t status = 0;
    for (uint32_t i = 0; i < SMBUS_DONE_POLLS; ++i) {
        PortReadByte(SMBUS_IO_DELAY_PORT);
        status = Status();
        if (status & kAnyEnd) break;
    }
    return (status & done) && !(status & SMBUS_STS_ERRORS) ? SMBUS_SUCCESS : SMBUS_DEVICE_ERROR;
}

uint32_t SmbusTransaction::WaitByteDone() {
    for (uint32_t i = 0; i < SMBUS_DONE_POLLS; ++i) {
        const uint8_t status = Status();
        PortWriteByte(SMBUS_IO_DELAY_PORT, status);
        if (status & SMBUS_STS_ERRORS) return SMBUS_DEVICE_ERROR;
        if (status & SMBUS_STS_BYTE_DONE) return SMBUS_SUCCESS;
    }
    return SMBUS_DEVICE_ERROR;
}

uint32_t SmbusTransaction::CollectReadData() {
    if (Block()) return ReadBlockBytes();
    // Only the protocol's own bytes: a byte read fills one byte of the caller's buffer.
    if (op_.bytes >= 1) buffer_[0] = PortReadByte(Port(SMBUS_DATA0));
    if (op_.bytes >= 2) buffer_[1] = PortReadByte(Port(SMBUS_DATA1));
    return SMBUS_SUCCESS;
}

uint32_t SmbusTransaction::ReadBlockBytes() {
    const uint32_t count = PortReadByte(Port(SMBUS_DATA0));
    // The count is the device's word: it must fit the protocol and the caller's buffer.
    if (count == 0 || count > count_) return SMBUS_DEVICE_ERROR;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t waited = WaitByteDone();
        if (waited != SMBUS_SUCCESS) return waited;
        buffer_[i] = PortReadByte(Port(SMBUS_BLOCK_DATA));
        if (i + 1 == count) {
            PortWriteByte(Port(SMBUS_HOST_CONTROL), SMBUS_PROTOCOL_BLOCK | SMBUS_CONTROL_LAST_BYTE);
        }
        WriteStatus(SMBUS_STS_BYTE_DONE);
    }
    count_ = count;
    return SMBUS_SUCCESS;
}

uint32_t SmbusTransaction::SendRemainingBlockBytes() {
    for (uint32_t i = 1; i < count_; ++i) {
        const uint32_t waited = WaitByteDone();
        if (waited != SMBUS_SUCCESS) return waited;
        PortWriteByte(Port(SMBUS_BLOCK_DATA), buffer_[i]);
        WriteStatus(SMBUS_STS_BYTE_DONE);
    }
    const uint32_t waited = WaitByteDone();
    if (waited == SMBUS_SUCCESS) WriteStatus(SMBUS_STS_BYTE_DONE);
    return waited;
}

void SmbusTransaction::Finish() {
    constexpr uint8_t kEnded = SMBUS_STS_ERRORS | SMBUS_STS_INTR;
    for (uint32_t i = 0; i < SMBUS_FINISH_POLLS; ++i) {
        if (Status() & kEnded) break;
    }
    WriteStatus(SMBUS_STS_CLEAR);
    const uint8_t aux = PortReadByte(Port(SMBUS_AUX_CONTROL));
    PortWriteByte(Port(SMBUS_AUX_CONTROL), aux & ~1u);
    WriteStatus(SMBUS_STS_INUSE);  // releases the semaphore this transaction took
}

uint32_t SmbusTransaction::Run(uint8_t addressByte, uint8_t command) {
    if (!Claim()) {
        count_ = 0;
        return SMBUS_DEVICE_ERROR;
    }
    Status();
    WriteStatus(SMBUS_STS_CLEAR);
    PortWriteByte(Port(SMBUS_HOST_COMMAND), command);
    PortWriteByte(Port(SMBUS_TARGET_ADDRESS), addressByte);
    if (!op_.read) LoadWriteData();
    Start();
    uint32_t result = WaitDone();
    if (result == SMBUS_SUCCESS && op_.read) result = CollectReadData();
    if (result == SMBUS_SUCCESS && !op_.read && Block()) result = SendRemainingBlockBytes();
    Finish();
    if (result != SMBUS_SUCCESS) count_ = 0;
    return result;
}

}  // namespace

uint32_t SmbusExecute(uint16_t base, uint8_t address, uint8_t command, uint32_t operation,
                      uint32_t* length, uint8_t* buffer) {
    uint32_t capacity = *length & 0xFF;
    if (capacity > SMBUS_MAX_LENGTH) capacity = SMBUS_MAX_LENGTH;
    if (capacity == 0) return SMBUS_INVALID_PARAMETER;
    const SmbusOperation* op = FindOperation(operation);
    if (op == nullptr) return SMBUS_UNSUPPORTED;
    if (capacity < op->bytes) return SMBUS_INVALID_PARAMETER;
    // Base 0 would put the controller's registers on the legacy DMA ports.
    if (base == 0) return SMBUS_DEVICE_ERROR;
    const uint8_t addressByte = static_cast<uint8_t>(address << 1 | (op->read ? 1 : 0));
    // Send byte carries its data byte as the command byte.
    if (op->code == SMBUS_SEND_BYTE) command = buffer[0];
    const uint32_t count = op->protocol == SMBUS_PROTOCOL_BLOCK ? capacity : op->bytes;
    SmbusTransaction transaction(base, *op, buffer, count);
    const uint32_t result = transaction.Run(addressByte, command);
    if (op->protocol == SMBUS_PROTOCOL_BLOCK) *length = transaction.count();
    return result;
}

namespace {
constexpr uint32_t kSmbusFunctionOffset = 0xFC020;  // 0:31.4 register 0x20
constexpr uint32_t kConfigWindowLength = 0x100000;
uint16_t g_smbusBase;  // 0 until a controller was found
}  // namespace

uint16_t GetSmbusBase() {
    if (g_smbusBase != 0) return g_smbusBase;
    hw::Mapping config(PCIE_CONFIG_BASE, kConfigWindowLength);
    if (!config) return 0;
    const uint16_t raw =
        *reinterpret_cast<const volatile uint16_t*>(config.bytes() + kSmbusFunctionOffset);
    // All ones: no function answers at 0:31.4.
    if (raw == 0xFFFF) return 0;
    g_smbusBase = raw & 0xFFF0;
    return g_smbusBase;
}

void ForgetSmbusBase() { g_smbusBase = 0; }
