// The provider's hardware primitives, run through the real stand-ins against the board.
#include "items/platform/hardware_access.h"

#include <gtest/gtest.h>

#include "board/profile/default_profile.h"
#include "support/board_fixture.h"

namespace {

using board::Access;
using board::AccessKind;

class HardwareAccess : public bsp_test::BoardTest {
  protected:
    // Every primitive releases what it mapped and uses the library as it is meant to.
    void TearDown() override {
        EXPECT_EQ(driver().liveMappings(), 0u);
        EXPECT_TRUE(driver().faults().empty()) << driver().faults().front();
    }
    std::vector<Access> mappingCalls() {
        std::vector<Access> out;
        for (const Access& a : accessLog().entries()) {
            if (a.kind == AccessKind::Map || a.kind == AccessKind::Unmap) out.push_back(a);
        }
        return out;
    }
    static std::vector<Access> mapAndUnmap(uint64_t page) {
        return {{AccessKind::Map, page, 0, 4096}, {AccessKind::Unmap, page, 0, 4096}};
    }
    board::PciFunction& hostBridge() { return *board().pci().find(0, 0, 0); }
};

TEST(PciExpressAddressing, BusDeviceFunctionRegisterFormTheAddress) {
    struct Case {
        uint32_t bus, device, function, reg, address;
    };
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
    board::PciFunction* smbus = board().pci().find(0, 31, 4);
    if (!smbus) smbus = &board().pci().add(0, 31, 4, 0x8086, 0x7D23, 0x0C0500);
    smbus->write32(0x20, 0x0000EFA1);
    uint32_t value = 0;
    EXPECT_EQ(PciExpressReadDword(0, 31, 4, 0x20, &value), 0u);
    EXPECT_EQ(value, 0xEFA1u);
    EXPECT_EQ(mappingCalls(), mapAndUnmap(0xC00FC000));
    uint16_t vendor = 0;
    EXPECT_EQ(PciExpressReadWord(0, 2, 0, 0, &vendor), 0u);
    EXPECT_EQ(vendor, 0x8086);
}

TEST_F(HardwareAccess, ConfigurationWritesOfEveryWidthReachTheFunction) {
    EXPECT_EQ(PciExpressWriteDword(0, 0, 0, 0x60, 0x11223344), 0u);
    EXPECT_EQ(PciExpressWriteWord(0, 0, 0, 0x64, 0xA1B2), 0u);
    EXPECT_EQ(PciExpressWriteByte(0, 0, 0, 0x66, 0xC3), 0u);
    EXPECT_EQ(hostBridge().read32(0x60), 0x11223344u);
    EXPECT_EQ(hostBridge().read32(0x64), 0x00C3A1B2u);
    uint8_t b = 0;
    EXPECT_EQ(PciExpressReadByte(0, 0, 0, 0x61, &b), 0u);
    EXPECT_EQ(b, 0x33);
}

TEST_F(HardwareAccess, PhysicalReadMapsThePageAndReadsAtTheOffset) {
    machine().memory().write8(0xFEDC5994, 0x1C);
    uint8_t value = 0;
    EXPECT_EQ(PhysReadByte(0xFEDC5994, &value), 0u);
    EXPECT_EQ(value, 0x1C);
    EXPECT_EQ(mappingCalls(), mapAndUnmap(0xFEDC5000));
}

TEST_F(HardwareAccess, PhysicalAccessesOfEachWidthAreLittleEndian) {
    EXPECT_EQ(PhysWriteDword(0x5000, 0xA1B2C3D4), 0u);
    EXPECT_EQ(PhysWriteWord(0x5004, 0xE5F6), 0u);
    EXPECT_EQ(PhysWriteByte(0x5006, 0x17), 0u);
    EXPECT_EQ(machine().memory().read64(0x5000), 0x0017E5F6A1B2C3D4u);
    uint32_t d = 0;
    uint16_t w = 0;
    uint8_t b = 0;
    EXPECT_EQ(PhysReadDword(0x5002, &d), 0u);  // within the page, not aligned
    EXPECT_EQ(PhysReadWord(0x5FFE, &w), 0u);   // last word of the page
    EXPECT_EQ(PhysReadByte(0x5006, &b), 0u);
    EXPECT_EQ(d, 0xE5F6A1B2u);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(b, 0x17);
}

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
    EXPECT_TRUE(accessLog().only(AccessKind::Unmap).empty());
}

TEST_F(HardwareAccess, AccessesThatWouldLeaveTheirPageAreRefused) {
    uint16_t w = 0x1111;
    uint32_t d = 0x22222222;
    EXPECT_EQ(PhysReadWord(0x5FFF, &w), 0x80000002u);
    EXPECT_EQ(PhysReadDword(0x5FFD, &d), 0x80000002u);
    EXPECT_EQ(PhysWriteDword(0x5FFE, 0), 0x80000002u);
    EXPECT_EQ(w, 0x1111);
    EXPECT_EQ(d, 0x22222222u);
    EXPECT_TRUE(mappingCalls().empty());
}

class RecordingPort : public board::PortDevice {
  public:
    uint32_t portRead(uint16_t, unsigned size) override { return size == 1 ? 0x5A : 0x12345678; }
    void portWrite(uint16_t, uint32_t, unsigned) override {}
};

TEST_F(HardwareAccess, PortsUseByteAndDwordLibraryCalls) {
    RecordingPort dev;
    machine().ports().attach(0x2E, 2, &dev);
    EXPECT_EQ(PortReadByte(0x2E), 0x5A);
    EXPECT_EQ(PortReadDword(0x2E), 0x12345678u);
    PortWriteByte(0x2F, 0x1234);
    EXPECT_EQ(accessLog().entries(),
              (std::vector<Access>{{AccessKind::PortRead, 0x2E, 0x5A, 1},
                                   {AccessKind::PortRead, 0x2E, 0x12345678, 4},
                                   {AccessKind::PortWrite, 0x2F, 0x34, 1}}));
}

TEST_F(HardwareAccess, CpuidStoresThroughTheGivenPointersOnly) {
    machine().cpu().setCpuid(0x6, 0, {0xA, 0xB, 0xC, 0xD});
    machine().cpu().setCpuid(0x4, 3, {1, 2, 3, 4});
    uint32_t a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(CpuidQuery(0x6, &a, &b, &c, &d), 1u);
    EXPECT_EQ(std::vector<uint32_t>({a, b, c, d}), std::vector<uint32_t>({0xA, 0xB, 0xC, 0xD}));
    uint32_t ecx = 0;
    EXPECT_EQ(CpuidQueryIndexed(0x4, 3, nullptr, nullptr, &ecx, nullptr), 0x4u);
    EXPECT_EQ(ecx, 3u);
    EXPECT_EQ(
        accessLog().only(AccessKind::Cpuid),
        (std::vector<Access>{{AccessKind::Cpuid, 0x6, 0, 0}, {AccessKind::Cpuid, 0x4, 3, 0}}));
}

TEST_F(HardwareAccess, TopologyCoreCountDividesTheLowBytesOfLeafBEbx) {
    EXPECT_EQ(TopologyCoreCount(), board::profile::kLogicalProcessors / 2);
    struct Case {
        uint32_t threadEbx, coreEbx, cores;
    };
    for (Case c : {Case{1, 16, 16}, Case{0xAB02, 0xFF18, 12}, Case{2, 7, 3}, Case{0, 24, 0}}) {
        machine().cpu().setCpuid(0x0B, 0, {1, c.threadEbx, 0x100, 0});
        machine().cpu().setCpuid(0x0B, 1, {7, c.coreEbx, 0x201, 0});
        EXPECT_EQ(TopologyCoreCount(), c.cores) << c.threadEbx << "/" << c.coreEbx;
    }
}

TEST_F(HardwareAccess, IsIgdEnabledNeedsGraphicsNotDisabledAndDeviceTwoEnabled) {
    struct Case {
        uint32_t reg50, reg54;
        uint8_t enabled;
    };
    const Case cases[] = {
        {0x1C0, 0x19, 1},       {0x1C2, 0x19, 0},  // graphics disabled
        {0x002, 0xFFFFFFFF, 0},                    // whatever 0x54 holds
        {0x1C0, 0x09, 0},                          // device 2 not enabled
        {0xFFFFFFFD, 0x10, 1},
    };
    for (const Case& c : cases) {
        hostBridge().write32(0x50, c.reg50);
        hostBridge().write32(0x54, c.reg54);
        uint8_t enabled = 0xEE;
        IsIgdEnabled(&enabled);
        EXPECT_EQ(enabled, c.enabled) << std::hex << c.reg50 << " " << c.reg54;
    }
    machine().debugOutput().clear();
    hostBridge().write32(0x50, 0x1A);
    hostBridge().write32(0x54, 0x19);
    uint8_t enabled = 0;
    IsIgdEnabled(&enabled);
    EXPECT_EQ(machine().debugOutput(),
              (std::vector<std::string>{"Reg50 = 0x1A.\r\n", "Reg54 = 0x19.\r\n"}));
}

TEST_F(HardwareAccess, IsIgdEnabledCountsUnreadableRegistersAsDisabled) {
    driver().setMapFilter([](uint64_t, uint64_t) { return false; });
    uint8_t enabled = 1;
    IsIgdEnabled(&enabled);
    EXPECT_EQ(enabled, 0);
}

TEST_F(HardwareAccess, ReadIgdVendorIdReadsDeviceTwoAndTracesIt) {
    uint16_t vendor = 0;
    ReadIgdVendorId(&vendor);
    EXPECT_EQ(vendor, 0x8086);
    driver().setMapFilter([](uint64_t, uint64_t) { return false; });
    vendor = 0;
    ReadIgdVendorId(&vendor);
    EXPECT_EQ(vendor, 0) << "a failed read leaves the caller's value";
    EXPECT_EQ(machine().debugOutput(),
              (std::vector<std::string>{"IGD Present = 0x8086.\r\n", "IGD Present = 0x0.\r\n"}));
}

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
        board::VirtualClock& clock = machine().clock();
        clock.setReadCostMs(c.readCost);
        clock.setTickStart(static_cast<uint32_t>(c.tickStart - clock.nowMs()));
        const uint64_t before = clock.nowMs();
        DelayMs(c.ms);
        EXPECT_EQ(clock.nowMs() - before, c.elapsed)
            << "DelayMs(" << c.ms << ") cost " << c.readCost << " start " << std::hex
            << c.tickStart;
    }
}

}  // namespace
