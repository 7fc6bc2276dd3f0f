// The built-in profile and the board object: memory map, PCI functions, processor defaults,
// parts and installation.
#include <gtest/gtest.h>

#include <algorithm>

#include "board/profile/default_profile.h"
#include "board/profile/memory_map.h"
#include "contracts/hwax_api.h"
#include "support/board_fixture.h"

namespace {

using namespace board;

// Checks the built-in board from outside: which addresses have memory behind them, what the PCI
// functions and processor registers report, and how a board is installed and given its parts. Many
// PCI checks go through WithConfigPage, which maps one 4 KiB page of configuration space, hands
// the pointer to the body and unmaps it, so the pointer is valid only inside the body. The closing
// tests need no fixture: they build boards themselves and look up a small probe part registered by
// name.
class Profile : public bsp_test::BoardTest {
  protected:
    // A driver's view of configuration space: map one function's page, run `body`, unmap.
    template <typename Body>
    void WithConfigPage(uint8_t bus, uint8_t device, uint8_t function, Body body) {
        HwaxHandle h = nullptr;
        auto* page = static_cast<uint8_t*>(MapPhysToLin(
            PciConfigSpace::Address(layout::kPcieConfigBase, bus, device, function, 0), 4096, &h));
        // A failed assertion returns from this helper only: the body is skipped, but the calling
        // test goes on.
        ASSERT_NE(page, nullptr);
        body(page);
        UnmapPhysicalMemory(h, page);
    }
    static uint32_t Le32(const uint8_t* p) {
        // The top byte is widened first, because as an int a byte of 0x80 or more shifted by 24
        // would run into the sign bit.
        return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
    }
};

TEST_F(Profile, MemoryMapBacksTheFixedRegionsAndNothingBetween) {
    PhysicalMemory& mem = GetMachine().Memory();
    for (uint64_t base :
         {layout::kLowMemoryBase, layout::kLegacyBase, layout::kFirmwareReservedBase,
          layout::kAllocationPoolBase, layout::kMchBarBase}) {
        EXPECT_NE(mem.Find(base, 1), nullptr) << std::hex << base;
    }
    // 0x20000 bytes from 0xE0000 end at 0xFFFFF, and one Find must cover them all.
    EXPECT_NE(mem.Find(0xE0000, 0x20000), nullptr) << "the whole legacy area maps as one";
    EXPECT_EQ(mem.Find(0xA0000, 1), nullptr);
    EXPECT_NE(mem.Find(0x7AE51000, 0x10000), nullptr) << "room for a 64 KiB mailbox";
}

TEST_F(Profile, HostBridgeReportsIntegratedGraphicsEnabledAndGraphicsIsPresent) {
    WithConfigPage(0, 0, 0, [&](uint8_t* p) {
        EXPECT_EQ(p[0] | p[1] << 8, 0x8086);
        EXPECT_EQ(Le32(p + 0x50) & 0x2, 0u) << "graphics not disabled";
        EXPECT_NE(Le32(p + 0x54) & 0x10, 0u) << "device 2 enabled";
    });
    WithConfigPage(0, 2, 0, [&](uint8_t* p) { EXPECT_EQ(p[0] | p[1] << 8, 0x8086); });
    WithConfigPage(0, 5, 0, [&](uint8_t* p) { EXPECT_EQ(Le32(p), 0xFFFFFFFFu); });
    // Functions that do not exist read as all ones however they are first reached: the board's
    // own reads, and a mapping over several of them.
    PhysicalMemory& mem = GetMachine().Memory();
    const auto address = [](uint8_t device, uint8_t function, uint16_t reg) {
        return PciConfigSpace::Address(layout::kPcieConfigBase, 0, device, function, reg);
    };
    EXPECT_EQ(mem.Read32(address(6, 0, 0)), 0xFFFFFFFFu);
    EXPECT_EQ(mem.Read8(address(31, 7, 0xFFF)), 0xFF);
    HwaxHandle h = nullptr;
    // Each function has a 4 KiB page, so this one span covers functions 0, 1 and 2 of device 7.
    auto* span = static_cast<uint8_t*>(MapPhysToLin(address(7, 0, 0), 3 * 4096, &h));
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(std::count(span, span + 3 * 4096, 0xFF), 3 * 4096);
    UnmapPhysicalMemory(h, span);
    EXPECT_EQ(mem.Read16(address(2, 0, 0)), 0x8086);
}

TEST_F(Profile, ConfigurationWritesKeepReadOnlyBitsAndReachTheFunction) {
    PciFunction& host = *GetBoard().Pci().Find(0, 0, 0);
    std::vector<std::pair<uint16_t, uint32_t>> writes;
    host.OnWrite([&](uint16_t reg, uint32_t length) { writes.emplace_back(reg, length); });
    WithConfigPage(0, 0, 0, [&](uint8_t* p) {
        p[0] = 0x12;  // vendor identifier: read-only
        p[0x54] &= static_cast<uint8_t>(~0x10);
    });
    EXPECT_EQ(host.Read16(0), 0x8086);
    EXPECT_EQ(host.Read32(0x54) & 0x10, 0u);
    // Only the one-byte write at 0x54 is reported. The write to the read-only identifier changed
    // nothing and made no callback.
    EXPECT_EQ(writes, (std::vector<std::pair<uint16_t, uint32_t>>{{0x54, 1}}));
    // Writes to a function that does not exist vanish.
    WithConfigPage(0, 5, 0, [&](uint8_t* p) { p[0x40] = 0; });
    WithConfigPage(0, 5, 0, [&](uint8_t* p) { EXPECT_EQ(p[0x40], 0xFF); });
}

TEST_F(Profile, ProcessorIsAHybridPartWithConsistentTopology) {
    Processor& cpu = GetMachine().Cpu();
    EXPECT_NE(cpu.Cpuid(0x07, 0).edx & (1u << 15), 0u) << "hybrid flag";
    EXPECT_EQ(cpu.Cpuid(0x1A, 0).eax >> 24, 0x40u) << "boot processor is a performance core";
    EXPECT_EQ(cpu.Cpuid(0x0B, 0).ebx & 0xFF, 2u);
    // Leaf 0x0B and bits 16 to 23 of leaf 0x01 both state the number of logical processors, so a
    // change to one must be made to the other.
    EXPECT_EQ(cpu.Cpuid(0x0B, 1).ebx & 0xFF, profile::kLogicalProcessors);
    EXPECT_EQ((cpu.Cpuid(0x01, 0).ebx >> 16) & 0xFF, profile::kLogicalProcessors);
    EXPECT_NE(cpu.Cpuid(0x06, 0).eax & 0x2, 0u) << "turbo available";
    // Ratio MSRs agree with each other: turbo above the non-turbo ratio, limits programmable.
    const uint64_t platformInfo = cpu.Msr(0xCE);
    EXPECT_NE(platformInfo & (1u << 28), 0u);
    EXPECT_EQ((platformInfo >> 8) & 0xFF, profile::kMaxNonTurboRatio);
    EXPECT_GT(cpu.Msr(0x1AD) & 0xFF, profile::kMaxNonTurboRatio);
    EXPECT_GT(cpu.Msr(0x650) & 0xFF, 8u);
    // Bit 38 disables turbo when set, so zero means enabled. The one must be 64 bits wide for a
    // shift this far.
    EXPECT_EQ(cpu.Msr(0x1A0) & (uint64_t{1} << 38), 0u) << "turbo enabled";
}

TEST(BoardObject, InstallMakesItCurrentAndDestructionUninstalls) {
    {
        Board b;
        EXPECT_FALSE(b.Installed());
        b.Install();
        EXPECT_EQ(Machine::Current(), &b.GetMachine());
    }
    EXPECT_EQ(Machine::Current(), nullptr);
}

// Keeps a reference to the machine it was built with, so that the test can tell which board
// constructed it.
struct ProbePart : BoardPart {
    explicit ProbePart(Machine& m) : machine(m) {}
    Machine& machine;
};
void AddProbe(Board& b) { b.Add<ProbePart>("test-probe", b.GetMachine()); }
// Registration stands at namespace scope, outside the tests; neither board below adds the probe
// itself.
BSP_BOARD_PART("test-probe", 1000, AddProbe);

TEST(BoardObject, RegisteredPartsAreBuiltIntoEveryBoard) {
    Board a, b;
    ASSERT_NE(a.Get<ProbePart>("test-probe"), nullptr);
    EXPECT_EQ(&a.Get<ProbePart>("test-probe")->machine, &a.GetMachine());
    // Each board owns a separate instance, so parts share no state through the registration.
    EXPECT_NE(a.Get<ProbePart>("test-probe"), b.Get<ProbePart>("test-probe"));
    EXPECT_EQ(a.Get<ProbePart>("absent"), nullptr);
}

}  // namespace
