#pragma once
// The chipset's SMBus host controller as its I/O registers show it: host status at +0 (busy,
// done, device error, bus error, failed, the in-use semaphore that a read returns and sets and
// a written 1 clears, byte done), host control at +2 (protocol in bits 4:2, last byte, start),
// command, target address, data 0 and 1, block data and auxiliary control. A started
// transaction completes after a number of status polls and reaches the slave at its 7-bit
// address; a block moves one byte per byte-done handshake. Releasing the semaphore ends any
// transaction the host left unfinished.
//
// Faults a test can throw: every transaction answered with NACK, bus error or failure, a
// transaction that never completes, the semaphore held by another agent, a block read that
// answers a chosen count, and the controller gone from its ports.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "board/devices/smbus_slave.h"
#include "board/machine/port_bus.h"

namespace board {

enum class SmbusFault : uint8_t { kNone, kNack, kBusError, kFailed, kNeverDone, kInUseHeld, kBlockCount };

class SmbusController : public PortDevice {
  public:
    static constexpr uint16_t kPortCount = 0x20;
    static constexpr unsigned kDefaultPollsToComplete = 2;

    SmbusController(PortBus& bus, uint16_t base);
    ~SmbusController() override;

    uint32_t PortRead(uint16_t port, unsigned size) override;
    void PortWrite(uint16_t port, uint32_t value, unsigned size) override;

    uint16_t Base() const { return base_; }
    // Not present: the ports are unclaimed (they read all ones).
    void SetPresent(bool present);
    bool Present() const { return present_; }
    void AttachSlave(uint8_t address, SmbusSlave* slave) { slaves_[address] = slave; }

    void SetFault(SmbusFault fault) { fault_ = fault; }
    SmbusFault Fault() const { return fault_; }
    // The count byte a block read answers under SmbusFault::BlockCount.
    void SetBlockCountAnswer(uint8_t count) { blockCountAnswer_ = count; }
    uint8_t BlockCountAnswer() const { return blockCountAnswer_; }
    void SetPollsToComplete(unsigned polls) { pollsToComplete_ = polls; }
    // Changes what each status read returns (the register itself is unchanged); for tests and
    // fuzzing that play a misbehaving controller.
    void SetStatusFilter(std::function<uint8_t(uint8_t)> filter) { statusFilter_ = std::move(filter); }

    // Whether the driver holds the semaphore now, and transactions the slaves saw.
    bool InUse() const { return (status_ & kInUse) != 0; }
    unsigned CompletedTransactions() const { return completed_; }

    static constexpr uint8_t kBusy = 0x01, kIntr = 0x02, kDevErr = 0x04, kBusErr = 0x08,
                             kFailed = 0x10, kInUse = 0x40, kByteDone = 0x80;

  private:
    enum class Phase : uint8_t { kIdle, kPending, kBlockRead, kBlockWrite };

    uint8_t ReadStatus();
    void WriteStatus(uint8_t value);
    void WriteControl(uint8_t value);
    void Complete();
    void CompleteBlock(SmbusSlave& slave, bool read);
    void ByteDoneCleared();
    void Abort();
    SmbusSlave* Target() const;

    PortBus& bus_;
    uint16_t base_;
    bool present_ = false;
    std::map<uint8_t, SmbusSlave*> slaves_;
    SmbusFault fault_ = SmbusFault::kNone;
    uint8_t blockCountAnswer_ = 0;
    unsigned pollsToComplete_ = kDefaultPollsToComplete;
    std::function<uint8_t(uint8_t)> statusFilter_;

    uint8_t status_ = 0, control_ = 0, command_ = 0, address_ = 0, data0_ = 0, data1_ = 0;
    uint8_t aux_ = 0;
    Phase phase_ = Phase::kIdle;
    unsigned pollsLeft_ = 0;
    std::vector<uint8_t> block_;  // bytes of the block being moved
    size_t blockIndex_ = 0;       // bytes handed over so far
    size_t blockCount_ = 0;
    unsigned completed_ = 0;
};

}  // namespace board
