// The machine core: port bus, sparse memory, allocation pool, clock and access log.
#include "board/machine/machine.h"

#include <gtest/gtest.h>

namespace {

using namespace board;

class Echo : public PortDevice {
  public:
    explicit Echo(uint32_t tag) : tag_(tag) {}
    // The tag tells which device answered and the port tells where. The sum is not cut to the
    // access size, so the tag stays visible in one-byte reads.
    uint32_t PortRead(uint16_t port, unsigned) override { return tag_ + port; }
    void PortWrite(uint16_t, uint32_t, unsigned) override {}

  private:
    uint32_t tag_;
};

TEST(MachineCore, UnclaimedPortsReadAllOnesAndLaterDevicesTakePrecedence) {
    Machine m;
    EXPECT_EQ(m.PortIn(0x300, 1), 0xFFu);
    EXPECT_EQ(m.PortIn(0x300, 2), 0xFFFFu);
    EXPECT_EQ(m.PortIn(0x300, 4), 0xFFFFFFFFu);
    Echo base(0x1000), over(0x2000);
    m.Ports().Attach(0x300, 0x10, &base);
    // Port 0x304 now lies in both ranges. The device attached last answers there, the base device
    // keeps the ports around it, and detaching the newer one uncovers the base again.
    m.Ports().Attach(0x304, 1, &over);
    EXPECT_EQ(m.PortIn(0x303, 1), 0x1303u);
    EXPECT_EQ(m.PortIn(0x304, 1), 0x2304u);
    m.Ports().Detach(&over);
    EXPECT_EQ(m.PortIn(0x304, 1), 0x1304u);
}

TEST(MachineCore, AccessLogKeepsTheExactSequence) {
    Machine m;
    m.Memory().AddRam(0, 0x1000, "ram");
    m.PortOut(0x70, 0x78, 1);
    m.PortIn(0x71, 1);
    m.Map(0x100, 0x10);
    m.MsrWrite(0x150, 5);
    m.Unmap(0x100, 0x10);
    // Fields are kind, address, value and size. The unclaimed port 0x71 is logged with the 0xFF it
    // returned, and an MSR write counts as 8 bytes.
    const std::vector<Access> expected = {
        {AccessKind::kPortWrite, 0x70, 0x78, 1}, {AccessKind::kPortRead, 0x71, 0xFF, 1},
        {AccessKind::kMap, 0x100, 0, 0x10},      {AccessKind::kMsrWrite, 0x150, 5, 8},
        {AccessKind::kUnmap, 0x100, 0, 0x10},
    };
    EXPECT_EQ(m.GetLog().Entries(), expected);
    m.GetLog().SetEnabled(false);
    // The read still takes place; it just adds no entry while logging is off.
    m.PortIn(0x71, 1);
    EXPECT_EQ(m.GetLog().Entries().size(), expected.size());
}

TEST(MachineCore, MemoryRangesMustLieInOneRegion) {
    PhysicalMemory mem;
    mem.AddRam(0x1000, 0x1000, "a");
    mem.AddRam(0x2000, 0x1000, "b");
    EXPECT_NE(mem.Find(0x1000, 0x1000), nullptr);
    // The two regions touch at 0x2000, yet a range from 0x1800 to 0x2800 is refused because
    // neither region holds it whole.
    EXPECT_EQ(mem.Find(0x1800, 0x1000), nullptr);
    // Start plus length wraps past 2^64 to 0x10, so a bounds check on the plain sum would be
    // fooled.
    EXPECT_EQ(mem.Find(0xFFFFFFFFFFFFFFF0ull, 0x20), nullptr);
    EXPECT_FALSE(mem.Write(0x1FFF, "xy", 2));
    // The last four bytes of region b, an exact fit. Storage is little-endian, so the low byte
    // 0xD4 comes first.
    mem.Write32(0x2FFC, 0xA1B2C3D4);
    EXPECT_EQ(mem.Read8(0x2FFC), 0xD4);
    EXPECT_EQ(mem.Read32(0x2FFC), 0xA1B2C3D4u);
}

TEST(MachineCore, AllocationPoolIsFirstFitPageAlignedAndReusesFreedRanges) {
    PhysicalMemory mem;
    mem.AddRam(0x100000, 0x4000, "pool");
    mem.SetAllocationPool(0x100000, 0x4000);
    // The pool is four pages. 17 bytes take one page, 0x1001 bytes take two, and 0x1000 bytes take
    // the last, so even a single further byte fails with 0.
    const uint64_t a = mem.Allocate(17), b = mem.Allocate(0x1001), c = mem.Allocate(0x1000);
    EXPECT_EQ(a, 0x100000u);
    EXPECT_EQ(b, 0x101000u);
    EXPECT_EQ(c, 0x103000u);
    EXPECT_EQ(mem.Allocate(1), 0u);
    EXPECT_TRUE(mem.Release(a));
    EXPECT_FALSE(mem.Release(a));
    EXPECT_EQ(mem.Allocate(0x1000), 0x100000u);
}

TEST(MachineCore, TickCounterAdvancesPerReadAndNotifiesListeners) {
    VirtualClock clock;
    std::vector<uint64_t> seen;
    clock.OnAdvance([&](uint64_t now) { seen.push_back(now); });
    clock.SetTickStart(0xFFFFFFFF);
    EXPECT_EQ(clock.ReadTickCount(), 0u);  // 0xFFFFFFFF + 1 ms read cost wraps
    clock.Advance(10);
    EXPECT_EQ(clock.ReadTickCount(), 11u);
    // Listeners get the time elapsed since the clock was created, not the tick count. The first
    // read makes it 1, the advance 11 and the second read 12; with the start value 0xFFFFFFFF
    // added, 12 shows as tick 11.
    EXPECT_EQ(seen, (std::vector<uint64_t>{1, 11, 12}));
}

}  // namespace
