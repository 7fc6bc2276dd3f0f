// The hwax stand-in as the deliverables see it: through its C interface, against the board.
#include <gtest/gtest.h>

#include <cstring>

#include "board/profile/memory_map.h"
#include "common/cpuid.h"
#include "contracts/hwax_api.h"
#include "support/board_fixture.h"

namespace {

using board::AccessKind;

// A register at one port that answers a fixed value and remembers what it was told.
class FixedPort : public board::PortDevice {
  public:
    explicit FixedPort(uint32_t value) : value_(value) {}
    // The same 32-bit value is returned whatever size is asked for, so any narrowing a test sees
    // took place outside the device.
    uint32_t PortRead(uint16_t, unsigned) override { return value_; }
    void PortWrite(uint16_t, uint32_t value, unsigned) override { written.push_back(value); }
    // Values are kept exactly as they arrive and in order, so masking done before the device shows
    // up here.
    std::vector<uint32_t> written;

  private:
    uint32_t value_;
};

class HwaxStandIn : public bsp_test::BoardTest {};

// The caller's variable starts as 0xAABBCCDD, so a byte the call leaves alone stays recognisable.
// With size 1 the device's 0x12345678 contributes 0x78 and the result is 0xAABBCC78; with size 2
// it contributes 0x5678.
TEST_F(HwaxStandIn, PortReadFillsOnlyTheLowBytesOfTheResult) {
    FixedPort dev(0x12345678);
    GetMachine().Ports().Attach(0x300, 4, &dev);
    struct Case {
        uint32_t size;
        uint32_t expected;
    };
    for (Case c : {Case{1, 0xAABBCC78}, Case{2, 0xAABB5678}, Case{4, 0x12345678}}) {
        uint32_t result = 0xAABBCCDD;
        GetPortVal(0x300, &result, c.size);
        EXPECT_EQ(result, c.expected) << "size " << c.size;
    }
    // Starting from zero shows both halves of the rule: the unclaimed port fills the low byte with
    // ones, and the upper three bytes stay zero.
    uint32_t unclaimed = 0;
    GetPortVal(0x3F0, &unclaimed, 1);
    EXPECT_EQ(unclaimed, 0xFFu);
}

// Three ways to misuse a port call: a size of 3, a null result pointer, and a port number that
// does not fit in 16 bits. Each adds one fault, and the 7 in result must survive.
TEST_F(HwaxStandIn, PortMisuseIsRecordedAsAFaultWithoutAnAccess) {
    uint32_t result = 7;
    GetPortVal(0x80, &result, 3);
    GetPortVal(0x80, nullptr, 1);
    SetPortVal(0x10000, 1, 1);
    EXPECT_EQ(result, 7u);
    EXPECT_EQ(Driver().Faults().size(), 3u);
    // The log stays empty because a refused call is turned away before it counts as a port access.
    EXPECT_TRUE(GetAccessLog().Entries().empty());
}

// A size of 1 keeps the low byte, so 0x1234 reaches the device as 0x34. The log must hold that
// masked value too, not the one the caller passed.
TEST_F(HwaxStandIn, PortWritesAreMaskedToTheirSizeAndLoggedInOrder) {
    FixedPort dev(0);
    GetMachine().Ports().Attach(0x80, 1, &dev);
    SetPortVal(0x80, 0x1234, 1);
    SetPortVal(0x80, 0x56, 1);
    EXPECT_EQ(dev.written, (std::vector<uint32_t>{0x34, 0x56}));
    const auto writes = GetAccessLog().Only(AccessKind::kPortWrite);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], (board::Access{AccessKind::kPortWrite, 0x80, 0x34, 1}));
}

// A software SMI handler: it sees the caller's registers and finishes before the write
// returns, leaving its answer in memory.
class SmiHandler : public board::PortDevice {
  public:
    explicit SmiHandler(board::Machine& m) : m_(m) {}
    uint32_t PortRead(uint16_t, unsigned) override { return 0; }
    void PortWrite(uint16_t, uint32_t value, unsigned) override {
        // The registers can be fetched from the machine only while a register-carrying port write
        // is in progress; the test below sees a null pointer after the call and during a plain
        // write.
        const board::SmiRegisters* regs = m_.GetSmiRegisters();
        sawRegisters = regs != nullptr;
        // Register slot 1 is taken as a physical address, and the low byte of the written value is
        // stored there as the answer.
        if (regs) m_.Memory().Write8(regs->value[1], static_cast<uint8_t>(value));
    }
    // Overwritten by each port write, so it describes the latest one and not whether registers
    // were ever seen.
    bool sawRegisters = false;

  private:
    board::Machine& m_;
};

TEST_F(HwaxStandIn, SetPortValRegHandsTheRegistersToTheSmiHandlerBeforeReturning) {
    SmiHandler smi(GetMachine());
    GetMachine().Ports().Attach(0xB2, 1, &smi);
    HwaxRegisterBlock regs{};
    // The handler will use this slot as the address for its answer, so the byte 0x21 must appear
    // at 0x1000 once the call is back.
    regs.value[1] = 0x1000;
    SetPortValReg(0xB2, 0x21, 1, regs);
    EXPECT_TRUE(smi.sawRegisters);
    ASSERT_EQ(Driver().RegisterWrites().size(), 1u);
    EXPECT_EQ(Driver().RegisterWrites()[0].registers[1], 0x1000u);
    EXPECT_EQ(GetMachine().Memory().Read8(0x1000), 0x21);
    // The register block is published for the duration of the call and withdrawn afterwards. If it
    // lingered, the plain write below would hand the handler stale registers.
    EXPECT_EQ(GetMachine().GetSmiRegisters(), nullptr);
    SetPortVal(0xB2, 0x22, 1);
    EXPECT_FALSE(smi.sawRegisters);
}

TEST_F(HwaxStandIn, MappingIsCoherentWithPhysicalMemoryUntilUnmapped) {
    HwaxHandle handle = nullptr;
    auto* p = static_cast<uint8_t*>(MapPhysToLin(0x1000, 0x100, &handle));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(handle, nullptr);
    // Coherence is checked in both directions: a store through the mapped pointer must show in
    // physical memory, and a physical write must show through the pointer.
    p[4] = 0x5A;
    EXPECT_EQ(GetMachine().Memory().Read8(0x1004), 0x5A);
    GetMachine().Memory().Write8(0x1005, 0xA5);
    EXPECT_EQ(p[5], 0xA5);
    EXPECT_EQ(Driver().LiveMappings(), 1u);
    UnmapPhysicalMemory(handle, p);
    EXPECT_EQ(Driver().LiveMappings(), 0u);
    EXPECT_TRUE(Driver().Faults().empty());
    // Just the map and the unmap are logged. The byte accesses in between, through the pointer and
    // through Memory(), leave no entry. For these two kinds the value field is zero and the last
    // field carries the length.
    EXPECT_EQ(GetAccessLog().Entries(),
              (std::vector<board::Access>{{AccessKind::kMap, 0x1000, 0, 0x100},
                                          {AccessKind::kUnmap, 0x1000, 0, 0x100}}));
}

TEST_F(HwaxStandIn, UnbackedOrStraddlingMappingsFailAndLeaveTheHandle) {
    // A recognisable non-null value, so a failed call that cleared or replaced the handle would be
    // noticed.
    HwaxHandle handle = reinterpret_cast<HwaxHandle>(0x77);
    EXPECT_EQ(MapPhysToLin(0x20000000, 0x1000, &handle), nullptr);  // no memory there
    // The range would end at 0xA1000. Its start is backed, but a mapping has to be backed over its
    // whole length.
    EXPECT_EQ(MapPhysToLin(0x9F000, 0x2000, &handle), nullptr);     // runs off low memory
    EXPECT_EQ(MapPhysToLin(0x1000, 0, &handle), nullptr);           // empty
    EXPECT_EQ(handle, reinterpret_cast<HwaxHandle>(0x77));
    EXPECT_EQ(Driver().LiveMappings(), 0u);
}

// Handle and pointer must belong together for an unmap to count. A mismatch in either one is
// recorded and leaves the mapping live, so the correct unmap afterwards still works; repeating
// that one is the third fault.
TEST_F(HwaxStandIn, BadUnmapsAreFaultsAndKeepTheMapping) {
    HwaxHandle handle = nullptr;
    auto* p = static_cast<uint8_t*>(MapPhysToLin(0x2000, 0x10, &handle));
    ASSERT_NE(p, nullptr);
    UnmapPhysicalMemory(reinterpret_cast<HwaxHandle>(0x1), p);  // unknown handle
    UnmapPhysicalMemory(handle, p + 1);                         // not its pointer
    EXPECT_EQ(Driver().Faults().size(), 2u);
    EXPECT_EQ(Driver().LiveMappings(), 1u);
    UnmapPhysicalMemory(handle, p);
    UnmapPhysicalMemory(handle, p);  // twice
    EXPECT_EQ(Driver().Faults().size(), 3u);
    EXPECT_EQ(Driver().LiveMappings(), 0u);
}

TEST_F(HwaxStandIn, MapFilterInjectsMappingFailures) {
    // The filter returns false to refuse a mapping, so here 0x3000 fails while 0x4000 goes
    // through.
    Driver().SetMapFilter([](uint64_t physical, uint64_t) { return physical != 0x3000; });
    HwaxHandle handle = nullptr;
    EXPECT_EQ(MapPhysToLin(0x3000, 16, &handle), nullptr);
    EXPECT_NE(MapPhysToLin(0x4000, 16, &handle), nullptr);
    // The refused attempt is logged as well, which makes two map entries for one success.
    EXPECT_EQ(GetAccessLog().Only(AccessKind::kMap).size(), 2u);
}

TEST_F(HwaxStandIn, AllocationsAreContiguousZeroedAndBelow4GiB) {
    HwaxHandle a = nullptr, b = nullptr;
    const HwaxPhysAddr pa = AllocatePhysMemory(0x20000, &a);
    const HwaxPhysAddr pb = AllocatePhysMemory(17, &b);
    ASSERT_NE(pa, 0u);
    ASSERT_NE(pb, 0u);
    // The sum is done in 64 bits because in 32 bits a buffer reaching past 4 GiB would wrap to a
    // small number and pass.
    EXPECT_LT(uint64_t{pa} + 0x20000, uint64_t{1} << 32);
    EXPECT_TRUE(pb >= pa + 0x20000 || pb + 17 <= pa) << "allocations overlap";
    EXPECT_EQ(Driver().LiveAllocations(), 2u);

    // The whole buffer maps as one range; dirty it, free it, and its next owner sees zeros.
    HwaxHandle m = nullptr;
    auto* bytes = static_cast<uint8_t*>(MapPhysToLin(pa, 0x20000, &m));
    ASSERT_NE(bytes, nullptr);
    std::memset(bytes, 0xEE, 0x20000);
    UnmapPhysicalMemory(m, bytes);
    FreePhysMemory(a);
    HwaxHandle c = nullptr;
    const HwaxPhysAddr pc = AllocatePhysMemory(0x20000, &c);
    // Getting the same address back is what gives the next check its meaning: the memory read
    // there is the memory filled with 0xEE above.
    EXPECT_EQ(pc, pa);
    // Offset 0x1FFF8 holds the last eight bytes of the 0x20000-byte buffer, so clearing must reach
    // its very end.
    EXPECT_EQ(GetMachine().Memory().Read64(pc + 0x1FFF8), 0u);

    FreePhysMemory(reinterpret_cast<HwaxHandle>(0x5));
    // A count of one also shows that the allocations, the mapping and the first free raised no
    // fault.
    EXPECT_EQ(Driver().Faults().size(), 1u);
    FreePhysMemory(b);
    FreePhysMemory(c);
    EXPECT_EQ(Driver().LiveAllocations(), 0u);
}

TEST_F(HwaxStandIn, AllocationFailsWhenThePoolIsExhausted) {
    HwaxHandle h = reinterpret_cast<HwaxHandle>(0x99);
    // One byte more than the pool holds: the result is 0 and the handle stays untouched. The
    // full-size request after it succeeds, so the failed one used up nothing.
    EXPECT_EQ(AllocatePhysMemory(board::layout::kAllocationPoolSize + 1, &h), 0u);
    EXPECT_EQ(h, reinterpret_cast<HwaxHandle>(0x99));
    EXPECT_NE(AllocatePhysMemory(board::layout::kAllocationPoolSize, &h), 0u);
}

TEST_F(HwaxStandIn, Seg32CallsAreRecordedAndPassedToTheBoardHandler) {
    std::vector<board::Seg32Call> seen;
    Driver().SetSeg32Handler([&](const board::Seg32Call& c) { seen.push_back(c); });
    HwaxSeg32Block block{};
    // Bytes 1 to 17 are all different, so finding 17 at index 16 shows the block was copied
    // through to that byte.
    for (int i = 0; i < 17; ++i) block.bytes[i] = static_cast<uint8_t>(i + 1);
    SEG32_CALLBACK(0xF0001234, block);
    ASSERT_EQ(Driver().Seg32Calls().size(), 1u);
    EXPECT_EQ(Driver().Seg32Calls()[0].entry, 0xF0001234u);
    EXPECT_EQ(Driver().Seg32Calls()[0].block[16], 17);
    EXPECT_EQ(seen, Driver().Seg32Calls());
}

class CountingMsr : public board::MsrHandler {
  public:
    // Counting up on each read makes the returned value tell how many reads have reached the
    // handler.
    uint64_t MsrRead(uint32_t) override { return ++reads; }
    void MsrWrite(uint32_t, uint64_t value) override { last = value; }
    uint64_t reads = 0, last = 0;
};

TEST_F(HwaxStandIn, MsrCallsReachTheProcessorAndItsHandlers) {
    uint64_t value = 0x1122334455667788;
    // No handler is attached at 0x1AD, so the value lands in the processor's own register store.
    // The calls to 0x150 below go to the mailbox instead.
    HWAX_WriteMSR(0x1AD, &value);
    EXPECT_EQ(GetMachine().Cpu().Msr(0x1AD), 0x1122334455667788u);
    CountingMsr mailbox;
    GetMachine().Cpu().AttachMsr(0x150, &mailbox);
    HWAX_ReadMSR(0x150, &value);
    HWAX_ReadMSR(0x150, &value);
    EXPECT_EQ(value, 2u);
    HWAX_WriteMSR(0x150, &value);
    EXPECT_EQ(mailbox.last, 2u);
    // A null destination is a fault and not a read, which is why the log still shows two reads,
    // both of 0x150.
    HWAX_ReadMSR(0x150, nullptr);
    EXPECT_EQ(Driver().Faults().size(), 1u);
    EXPECT_EQ(GetAccessLog().Only(AccessKind::kMsrRead).size(), 2u);
    EXPECT_EQ(GetAccessLog().Only(AccessKind::kMsrWrite).size(), 2u);
}

TEST_F(HwaxStandIn, CpuidSeamAnswersFromTheSimulatedProcessor) {
    GetMachine().Cpu().SetCpuid(0x4, 2, {1, 2, 3, 4});
    const hw::CpuidRegisters r = hw::ExecuteCpuid(0x4, 2);
    EXPECT_EQ(r.eax, 1u);
    EXPECT_EQ(r.edx, 4u);
    // A CPUID entry carries the leaf as its address and the subleaf as its value, with a size of
    // zero.
    EXPECT_EQ(GetAccessLog().Only(AccessKind::kCpuid),
              (std::vector<board::Access>{{AccessKind::kCpuid, 0x4, 2, 0}}));
}

// Without a machine a one-byte read sets all 32 bits, unlike an unclaimed port on a board, where
// only the low byte changes. Mapping and allocation report failure as null and 0.
TEST(HwaxWithoutBoard, NothingIsBackedWhenNoMachineIsInstalled) {
    board::Machine::SetCurrent(nullptr);
    uint32_t value = 0;
    GetPortVal(0x80, &value, 1);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    HwaxHandle h = nullptr;
    EXPECT_EQ(MapPhysToLin(0x1000, 16, &h), nullptr);
    EXPECT_EQ(AllocatePhysMemory(16, &h), 0u);
}

}  // namespace
