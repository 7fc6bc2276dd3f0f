// The machine core: port bus, sparse memory, allocation pool, clock and access log.
#include "board/machine/machine.h"

#include <gtest/gtest.h>

namespace {

using namespace board;

class Echo : public PortDevice {
  public:
    explicit Echo(uint32_t tag) : tag_(tag) {}
    uint32_t portRead(uint16_t port, unsigned) override { return tag_ + port; }
    void portWrite(uint16_t, uint32_t, unsigned) override {}

  private:
    uint32_t tag_;
};

TEST(MachineCore, UnclaimedPortsReadAllOnesAndLaterDevicesTakePrecedence) {
    Machine m;
    EXPECT_EQ(m.portIn(0x300, 1), 0xFFu);
    EXPECT_EQ(m.portIn(0x300, 2), 0xFFFFu);
    EXPECT_EQ(m.portIn(0x300, 4), 0xFFFFFFFFu);
    Echo base(0x1000), over(0x2000);
    m.ports().attach(0x300, 0x10, &base);
    m.ports().attach(0x304, 1, &over);
    EXPECT_EQ(m.portIn(0x303, 1), 0x1303u);
    EXPECT_EQ(m.portIn(0x304, 1), 0x2304u);
    m.ports().detach(&over);
    EXPECT_EQ(m.portIn(0x304, 1), 0x1304u);
}

TEST(MachineCore, AccessLogKeepsTheExactSequence) {
    Machine m;
    m.memory().addRam(0, 0x1000, "ram");
    m.portOut(0x70, 0x78, 1);
    m.portIn(0x71, 1);
    m.map(0x100, 0x10);
    m.msrWrite(0x150, 5);
    m.unmap(0x100, 0x10);
    const std::vector<Access> expected = {
        {AccessKind::PortWrite, 0x70, 0x78, 1}, {AccessKind::PortRead, 0x71, 0xFF, 1},
        {AccessKind::Map, 0x100, 0, 0x10},      {AccessKind::MsrWrite, 0x150, 5, 8},
        {AccessKind::Unmap, 0x100, 0, 0x10},
    };
    EXPECT_EQ(m.log().entries(), expected);
    m.log().setEnabled(false);
    m.portIn(0x71, 1);
    EXPECT_EQ(m.log().entries().size(), expected.size());
}

TEST(MachineCore, MemoryRangesMustLieInOneRegion) {
    PhysicalMemory mem;
    mem.addRam(0x1000, 0x1000, "a");
    mem.addRam(0x2000, 0x1000, "b");
    EXPECT_NE(mem.find(0x1000, 0x1000), nullptr);
    EXPECT_EQ(mem.find(0x1800, 0x1000), nullptr);
    EXPECT_EQ(mem.find(0xFFFFFFFFFFFFFFF0ull, 0x20), nullptr);
    EXPECT_FALSE(mem.write(0x1FFF, "xy", 2));
    mem.write32(0x2FFC, 0xA1B2C3D4);
    EXPECT_EQ(mem.read8(0x2FFC), 0xD4);
    EXPECT_EQ(mem.read32(0x2FFC), 0xA1B2C3D4u);
}

TEST(MachineCore, AllocationPoolIsFirstFitPageAlignedAndReusesFreedRanges) {
    PhysicalMemory mem;
    mem.addRam(0x100000, 0x4000, "pool");
    mem.setAllocationPool(0x100000, 0x4000);
    const uint64_t a = mem.allocate(17), b = mem.allocate(0x1001), c = mem.allocate(0x1000);
    EXPECT_EQ(a, 0x100000u);
    EXPECT_EQ(b, 0x101000u);
    EXPECT_EQ(c, 0x103000u);
    EXPECT_EQ(mem.allocate(1), 0u);
    EXPECT_TRUE(mem.release(a));
    EXPECT_FALSE(mem.release(a));
    EXPECT_EQ(mem.allocate(0x1000), 0x100000u);
}

TEST(MachineCore, TickCounterAdvancesPerReadAndNotifiesListeners) {
    VirtualClock clock;
    std::vector<uint64_t> seen;
    clock.onAdvance([&](uint64_t now) { seen.push_back(now); });
    clock.setTickStart(0xFFFFFFFF);
    EXPECT_EQ(clock.readTickCount(), 0u);  // 0xFFFFFFFF + 1 ms read cost wraps
    clock.advance(10);
    EXPECT_EQ(clock.readTickCount(), 11u);
    EXPECT_EQ(seen, (std::vector<uint64_t>{1, 11, 12}));
}

}  // namespace
