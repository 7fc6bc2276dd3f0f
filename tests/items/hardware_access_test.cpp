// The provider's hardware primitives, run through the real stand-ins against the board.
#include "items/platform/hardware_access.h"

#include <gtest/gtest.h>

#include "board/profile/default_profile.h"
#include "support/board_fixture.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

using board::Access;
using board::AccessKind;

// Shared set-up for the tests that touch the board. Each test drives the primitives, then compares
// the results and the access log with what the board holds. The checks in TearDown run after each
// test, so a mapping leaked on an error path fails the test that took that path.
class HardwareAccess : public bsp_test::BoardTest {
  protected:
    // Every primitive releases what it mapped and uses the library as it is meant to.
    void TearDown() override {
        // A primitive that maps a page must unmap it before returning. The count is back at zero
        // only if both halves of each pair ran.
        EXPECT_EQ(Driver().LiveMappings(), 0u);
        // The streamed message is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(Driver().Faults().empty()) << Driver().Faults().front();
    }
    // Filters the log down to map and unmap calls, keeping their order. The result covers the
    // whole log so far, not just the last primitive, so a test must ask before it makes further
    // accesses.
    std::vector<Access> MappingCalls() {
        std::vector<Access> out;
        for (const Access& a : GetAccessLog().Entries()) {
            if (a.kind == AccessKind::kMap || a.kind == AccessKind::kUnmap) out.push_back(a);
        }
        return out;
    }
    // Builds the log of exactly one access: one 4096-byte page mapped, then the same page
    // unmapped. The argument must be the page's start, not the register's address.
    static std::vector<Access> MapAndUnmap(uint64_t page) {
        return {{AccessKind::kMap, page, 0, 4096}, {AccessKind::kUnmap, page, 0, 4096}};
    }
    // Needs function 0:0.0 to be present on the board, since the pointer from Find is dereferenced
    // directly.
    board::PciFunction& HostBridge() { return *GetBoard().Pci().Find(0, 0, 0); }
};

TEST(PciExpressAddressing, BusDeviceFunctionRegisterFormTheAddress) {
    struct Case {
        uint32_t bus, device, function, reg, address;
    };
    // The address is 0xC0000000 plus bus << 20, device << 15, function << 12 and the register. For
    // 0:31.4 register 0x20 that is 0xF8000 + 0x4000 + 0x20, giving 0xC00FC020. Register 0x1000 on
    // 1:0.0 carries into the function bits and lands on the page of function 1.
    const Case cases[] = {
        {0, 31, 4, 0x20, 0xC00FC020},  {0, 2, 0, 0, 0xC0010000},
        {0, 0, 0, 0x54, 0xC0000054},   {0x1FF, 0, 0, 0, 0xCFF00000},  // bus masked to 8 bits
        {1, 0, 0, 0x1000, 0xC0101000},  // the masks are no range check
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PciExpressAddress(c.bus, c.device, c.function, c.reg), c.address)
            << c.bus << ":" << c.device << "." << c.function << " reg " << c.reg;
    }
}

TEST_F(HardwareAccess, ConfigurationReadMapsTheFunctionPageAndReadsTheRegister) {
    // The function is added only when the board profile lacks it, so the test works with either
    // profile.
    board::PciFunction* smbus = GetBoard().Pci().Find(0, 31, 4);
    if (!smbus) smbus = &GetBoard().Pci().Add(0, 31, 4, 0x8086, 0x7D23, 0x0C0500);
    smbus->Write32(0x20, 0x0000EFA1);
    uint32_t value = 0;
    EXPECT_EQ(PciExpressReadDword(0, 31, 4, 0x20, &value), 0u);
    EXPECT_EQ(value, 0xEFA1u);
    // Register address 0xC00FC020 is rounded down to its page. This check has to precede the next
    // read, which would add a second pair to the log.
    EXPECT_EQ(MappingCalls(), MapAndUnmap(0xC00FC000));
    uint16_t vendor = 0;
    EXPECT_EQ(PciExpressReadWord(0, 2, 0, 0, &vendor), 0u);
    EXPECT_EQ(vendor, 0x8086);
}

TEST_F(HardwareAccess, ConfigurationWritesOfEveryWidthReachTheFunction) {
    EXPECT_EQ(PciExpressWriteDword(0, 0, 0, 0x60, 0x11223344), 0u);
    EXPECT_EQ(PciExpressWriteWord(0, 0, 0, 0x64, 0xA1B2), 0u);
    // The byte lands inside the dword whose low word was just written. Reading 0x64 back as
    // 0x00C3A1B2 shows that the narrow write left its neighbours alone.
    EXPECT_EQ(PciExpressWriteByte(0, 0, 0, 0x66, 0xC3), 0u);
    EXPECT_EQ(HostBridge().Read32(0x60), 0x11223344u);
    EXPECT_EQ(HostBridge().Read32(0x64), 0x00C3A1B2u);
    uint8_t b = 0;
    // 0x11223344 is stored as 44 33 22 11 from 0x60 upwards, so the byte at 0x61 is 0x33.
    EXPECT_EQ(PciExpressReadByte(0, 0, 0, 0x61, &b), 0u);
    EXPECT_EQ(b, 0x33);
}

TEST_F(HardwareAccess, PhysicalReadMapsThePageAndReadsAtTheOffset) {
    GetMachine().Memory().Write8(0xFEDC5994, 0x1C);
    uint8_t value = 0;
    EXPECT_EQ(PhysReadByte(0xFEDC5994, &value), 0u);
    EXPECT_EQ(value, 0x1C);
    // 0xFEDC5994 splits into page 0xFEDC5000 and offset 0x994. Only the page reaches the mapping
    // call.
    EXPECT_EQ(MappingCalls(), MapAndUnmap(0xFEDC5000));
}

TEST_F(HardwareAccess, PhysicalAccessesOfEachWidthAreLittleEndian) {
    EXPECT_EQ(PhysWriteDword(0x5000, 0xA1B2C3D4), 0u);
    EXPECT_EQ(PhysWriteWord(0x5004, 0xE5F6), 0u);
    EXPECT_EQ(PhysWriteByte(0x5006, 0x17), 0u);
    EXPECT_EQ(GetMachine().Memory().Read64(0x5000), 0x0017E5F6A1B2C3D4u);
    uint32_t d = 0;
    uint16_t w = 0;
    uint8_t b = 0;
    EXPECT_EQ(PhysReadDword(0x5002, &d), 0u);  // within the page, not aligned
    EXPECT_EQ(PhysReadWord(0x5FFE, &w), 0u);   // last word of the page
    EXPECT_EQ(PhysReadByte(0x5006, &b), 0u);
    EXPECT_EQ(d, 0xE5F6A1B2u);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(b, 0x17);

    // Writes that are not aligned land byte by byte, in order, and touch nothing around them.
    GetMachine().Memory().Write64(0x5100, ~uint64_t{0});
    EXPECT_EQ(PhysWriteDword(0x5101, 0x11223344), 0u);
    EXPECT_EQ(GetMachine().Memory().Read64(0x5100), 0xFFFFFF11223344FFu);
    EXPECT_EQ(PhysWriteWord(0x5105, 0xA0B0), 0u);
    EXPECT_EQ(GetMachine().Memory().Read64(0x5100), 0xFFA0B011223344FFu);
}

// The variables start with a recognisable pattern, so a primitive that stored anything after a
// failed mapping would show. Callers that ignore the status keep their own initial value.
TEST_F(HardwareAccess, FailedMappingsLeaveTheResultUntouched) {
    uint8_t b = 0xA5;
    uint16_t w = 0xA5A5;
    uint32_t d = 0xA5A5A5A5;
    EXPECT_EQ(PhysReadByte(0x20000000, &b), 0x80000002u);  // nothing at that address
    EXPECT_EQ(PhysReadWord(0x20000000, &w), 0x80000002u);
    EXPECT_EQ(PhysReadDword(0x20000000, &d), 0x80000002u);
    EXPECT_EQ(PciExpressReadDword(1, 0, 0, 0, &d), 0x80000002u);  // no bus 1
    EXPECT_EQ(PciExpressReadWord(1, 0, 0, 0, &w), 0x80000002u);
    EXPECT_EQ(PciExpressReadByte(1, 0, 0, 0, &b), 0x80000002u);
    EXPECT_EQ(b, 0xA5);
    EXPECT_EQ(w, 0xA5A5);
    EXPECT_EQ(d, 0xA5A5A5A5u);
    EXPECT_EQ(PhysWriteDword(0x20000000, 1), 0x80000002u);
    EXPECT_EQ(PciExpressWriteByte(1, 0, 0, 0, 1), 0x80000002u);
    // There is nothing to release after a failed mapping, so no unmap call may follow one.
    EXPECT_TRUE(GetAccessLog().Only(AccessKind::kUnmap).empty());
}

// One page is mapped per access, so offset plus width must not exceed 4096. A word at 0x5FFF would
// need a byte from 0x6000, and a dword at 0x5FFD would end there too. The status is the same as
// for a failed mapping, so callers can't tell the two apart.
TEST_F(HardwareAccess, AccessesThatWouldLeaveTheirPageAreRefused) {
    uint16_t w = 0x1111;
    uint32_t d = 0x22222222;
    EXPECT_EQ(PhysReadWord(0x5FFF, &w), 0x80000002u);
    EXPECT_EQ(PhysReadDword(0x5FFD, &d), 0x80000002u);
    EXPECT_EQ(PhysWriteDword(0x5FFE, 0), 0x80000002u);
    EXPECT_EQ(w, 0x1111);
    EXPECT_EQ(d, 0x22222222u);
    // The refusal comes before the library is asked for a mapping.
    EXPECT_TRUE(MappingCalls().empty());
}

class RecordingPort : public board::PortDevice {
  public:
    // The answer depends on the width, so a dword read built from byte reads would give a
    // different value.
    uint32_t PortRead(uint16_t, unsigned size) override { return size == 1 ? 0x5A : 0x12345678; }
    void PortWrite(uint16_t, uint32_t, unsigned) override {}
};

TEST_F(HardwareAccess, PortsUseByteAndDwordLibraryCalls) {
    RecordingPort dev;
    // Two ports are claimed, 0x2E and 0x2F, because the test reads the first and writes the
    // second.
    GetMachine().Ports().Attach(0x2E, 2, &dev);
    EXPECT_EQ(PortReadByte(0x2E), 0x5A);
    EXPECT_EQ(PortReadDword(0x2E), 0x12345678u);
    // Only the low byte goes out: 0x1234 is logged as 0x34 with width 1.
    PortWriteByte(0x2F, 0x1234);
    EXPECT_EQ(GetAccessLog().Entries(),
              (std::vector<Access>{{AccessKind::kPortRead, 0x2E, 0x5A, 1},
                                   {AccessKind::kPortRead, 0x2E, 0x12345678, 4},
                                   {AccessKind::kPortWrite, 0x2F, 0x34, 1}}));
}

TEST_F(HardwareAccess, CpuidStoresThroughTheGivenPointersOnly) {
    GetMachine().Cpu().SetCpuid(0x6, 0, {0xA, 0xB, 0xC, 0xD});
    GetMachine().Cpu().SetCpuid(0x4, 3, {1, 2, 3, 4});
    uint32_t a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(CpuidQuery(0x6, &a, &b, &c, &d), 1u);
    EXPECT_EQ(std::vector<uint32_t>({a, b, c, d}), std::vector<uint32_t>({0xA, 0xB, 0xC, 0xD}));
    uint32_t ecx = 0;
    // A null pointer means that register is not wanted. Subleaf 3 must be passed through, or ECX
    // would not come from the entry set up above.
    EXPECT_EQ(CpuidQueryIndexed(0x4, 3, nullptr, nullptr, &ecx, nullptr), 0x4u);
    EXPECT_EQ(ecx, 3u);
    EXPECT_EQ(
        GetAccessLog().Only(AccessKind::kCpuid),
        (std::vector<Access>{{AccessKind::kCpuid, 0x6, 0, 0}, {AccessKind::kCpuid, 0x4, 3, 0}}));
}

TEST_F(HardwareAccess, TopologyCoreCountDividesTheLowBytesOfLeafBEbx) {
    // On the default board the result is half the logical processor count.
    EXPECT_EQ(TopologyCoreCount(), board::profile::kLogicalProcessors / 2);
    struct Case {
        uint32_t threadEbx, coreEbx, cores;
    };
    // Only the low byte of each EBX counts: 0xFF18 gives 24 and 0xAB02 gives 2, hence 12 cores. 7
    // / 2 truncates to 3, and a thread count of zero yields 0 instead of a division by zero.
    for (Case c : {Case{1, 16, 16}, Case{0xAB02, 0xFF18, 12}, Case{2, 7, 3}, Case{0, 24, 0}}) {
        GetMachine().Cpu().SetCpuid(0x0B, 0, {1, c.threadEbx, 0x100, 0});
        GetMachine().Cpu().SetCpuid(0x0B, 1, {7, c.coreEbx, 0x201, 0});
        EXPECT_EQ(TopologyCoreCount(), c.cores) << c.threadEbx << "/" << c.coreEbx;
    }
}

TEST_F(HardwareAccess, IsIgdEnabledNeedsGraphicsNotDisabledAndDeviceTwoEnabled) {
    struct Case {
        uint32_t reg50, reg54;
        uint8_t enabled;
    };
    // Two bits decide: 0x2 in register 0x50 must be clear and 0x10 in register 0x54 must be set.
    // 0x1C2 fails the first test, 0x09 the second, and 0xFFFFFFFD passes because only bit 1 is
    // clear.
    const Case cases[] = {
        {0x1C0, 0x19, 1},       {0x1C2, 0x19, 0},  // graphics disabled
        {0x002, 0xFFFFFFFF, 0},                    // whatever 0x54 holds
        {0x1C0, 0x09, 0},                          // device 2 not enabled
        {0xFFFFFFFD, 0x10, 1},
    };
    for (const Case& c : cases) {
        HostBridge().Write32(0x50, c.reg50);
        HostBridge().Write32(0x54, c.reg54);
        // 0xEE is neither answer, so the function has to write the result in both outcomes.
        uint8_t enabled = 0xEE;
        IsIgdEnabled(&enabled);
        EXPECT_EQ(enabled, c.enabled) << std::hex << c.reg50 << " " << c.reg54;
    }
    // The loop's calls left traces too; they are dropped so that the comparison below sees one
    // call.
    GetMachine().DebugOutput().clear();
    // 0x1A has the disable bit set, yet both registers are expected in the trace, so the second is
    // read even when the first already decides the answer.
    HostBridge().Write32(0x50, 0x1A);
    HostBridge().Write32(0x54, 0x19);
    uint8_t enabled = 0;
    IsIgdEnabled(&enabled);
    EXPECT_EQ(GetMachine().DebugOutput(),
              (std::vector<std::string>{"Reg50 = 0x1A.\r\n", "Reg54 = 0x19.\r\n"}));
}

TEST_F(HardwareAccess, IsIgdEnabledCountsUnreadableRegistersAsDisabled) {
    Driver().SetMapFilter([](uint64_t, uint64_t) { return false; });
    // Starting from 1 shows that the failure path stores 0 rather than leaving the caller's value,
    // unlike the read primitives.
    uint8_t enabled = 1;
    IsIgdEnabled(&enabled);
    EXPECT_EQ(enabled, 0);
}

TEST_F(HardwareAccess, ReadIgdVendorIdReadsDeviceTwoAndTracesIt) {
    uint16_t vendor = 0;
    ReadIgdVendorId(&vendor);
    EXPECT_EQ(vendor, 0x8086);
    // Refusing each mapping makes the read fail. The trace is still written and shows the caller's
    // own 0, so the variable must be initialised before the call.
    Driver().SetMapFilter([](uint64_t, uint64_t) { return false; });
    vendor = 0;
    ReadIgdVendorId(&vendor);
    EXPECT_EQ(vendor, 0) << "a failed read leaves the caller's value";
    EXPECT_EQ(GetMachine().DebugOutput(),
              (std::vector<std::string>{"IGD Present = 0x8086.\r\n", "IGD Present = 0x0.\r\n"}));
}

// The delay ends when the unsigned difference from the entry reading exceeds the request. With a
// cost of 3 and a request of 5, entry reads 3, then 6 (advance 3) and 9 (advance 6), so 9 ms pass.
// From entry 0xFFFFFFFE the difference keeps counting across the wrap and ends at reading 4.
TEST_F(HardwareAccess, DelayMsWaitsForMoreThanTheRequestOnTheTickCounter) {
    struct Case {
        uint32_t readCost, ms, tickStart;
        uint64_t elapsed;  // board time from entry until return, the entry read included
    };
    const Case cases[] = {
        {1, 0, 0, 2},                         // returns once the counter has advanced once
        {1, 1, 0, 3},                         // needs an advance of 2 or more
        {1, 10, 0, 12},        {3, 5, 0, 9},  // a coarse counter: the first reading past 5
        {1, 5, 0xFFFFFFFD, 7},                // entry reads 0xFFFFFFFE, just before the wrap
        {1, 1, 0xFFFFFFFE, 3},                // entry reads 0xFFFFFFFF
    };
    for (const Case& c : cases) {
        board::VirtualClock& clock = GetMachine().Clock();
        clock.SetReadCostMs(c.readCost);
        // The clock keeps running from case to case, so the time already elapsed is subtracted to
        // make the counter stand at tickStart here. The cast keeps the result modulo 2^32.
        clock.SetTickStart(static_cast<uint32_t>(c.tickStart - clock.NowMs()));
        const uint64_t before = clock.NowMs();
        DelayMs(c.ms);
        EXPECT_EQ(clock.NowMs() - before, c.elapsed)
            << "DelayMs(" << c.ms << ") cost " << c.readCost << " start " << std::hex
            << c.tickStart;
    }
}

}  // namespace
