// The shared hwax helpers: scoped mappings and buffers always give back what they took.
#include "common/hwax_access.h"

#include <gtest/gtest.h>

#include "common/byte_order.h"
#include "support/board_fixture.h"

namespace {

using board::Access;
using board::AccessKind;

class HwaxAccess : public bsp_test::BoardTest {
  protected:
    // Runs after the test body's local objects are destroyed, so a mapping or buffer whose
    // destructor failed to release it still counts here. Faults().front() is evaluated only when
    // the check fails, which means the list has an entry.
    void TearDown() override {
        EXPECT_EQ(Driver().LiveMappings(), 0u);
        EXPECT_EQ(Driver().LiveAllocations(), 0u);
        EXPECT_TRUE(Driver().Faults().empty()) << Driver().Faults().front();
    }
};

TEST_F(HwaxAccess, MappingIsReleasedAtScopeEndAndWhenRemapped) {
    {
        hw::Mapping m(0xE0000, 0x20000);
        ASSERT_TRUE(m);
        EXPECT_EQ(m.Physical(), 0xE0000u);
        // The mapping is a window on the machine's memory, not a copy: offset 0x10 from 0xE0000
        // shows up at 0xE0010.
        m.GetBytes()[0x10] = 0x42;
        EXPECT_EQ(GetMachine().Memory().Read8(0xE0010), 0x42);
        ASSERT_TRUE(m.Map(0x1000, 0x10));  // the first mapping goes before the second is made
    }
    // The whole log is compared, so order counts. The unmap of 0xE0000 must precede the map of
    // 0x1000, and the last entry comes from the destructor at the closing brace.
    EXPECT_EQ(GetAccessLog().Entries(), (std::vector<Access>{{AccessKind::kMap, 0xE0000, 0, 0x20000},
                                                          {AccessKind::kUnmap, 0xE0000, 0, 0x20000},
                                                          {AccessKind::kMap, 0x1000, 0, 0x10},
                                                          {AccessKind::kUnmap, 0x1000, 0, 0x10}}));
}

// No memory can be mapped at this address. The object must then cover not even one byte, and an
// explicit Unmap must not reach the driver.
TEST_F(HwaxAccess, FailedMappingHoldsNothingAndReleasesNothing) {
    hw::Mapping m(0x20000000, 0x1000);
    EXPECT_FALSE(m);
    EXPECT_FALSE(m.Covers(0, 1));
    m.Unmap();
    EXPECT_TRUE(GetAccessLog().Only(AccessKind::kUnmap).empty());
}

TEST_F(HwaxAccess, CoversChecksRangesWithoutOverflow) {
    hw::Mapping m(0x1000, 36);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m.Covers(0, 36));
    EXPECT_TRUE(m.Covers(32, 4));
    // The range would end at 33 + 4 = 37, one byte past the 36 mapped.
    EXPECT_FALSE(m.Covers(33, 4));
    // In 32 bits 0xFFFFFFFE + 4 wraps to 2, which a plain "offset + length <= size" test would
    // accept.
    EXPECT_FALSE(m.Covers(0xFFFFFFFE, 4));
    EXPECT_FALSE(m.Covers(0, 37));
}

TEST_F(HwaxAccess, PhysicalBufferIsFreedAtScopeEnd) {
    {
        hw::PhysicalBuffer buffer;
        ASSERT_TRUE(buffer.Allocate(0x20000));
        EXPECT_NE(buffer.Physical(), 0u);
        hw::Mapping m(buffer.Physical(), buffer.Length());
        ASSERT_TRUE(m);
        EXPECT_EQ(Driver().LiveAllocations(), 1u);
        // The count stays at 1 because the old block is given back; a leak would make it 2.
        EXPECT_TRUE(buffer.Allocate(17));  // replaces the first
        EXPECT_EQ(Driver().LiveAllocations(), 1u);
    }
    hw::PhysicalBuffer tooLarge;
    // A refused allocation leaves the object empty, and TearDown confirms that nothing is left for
    // it to free.
    EXPECT_FALSE(tooLarge.Allocate(0xFFFFFFFF));
    EXPECT_FALSE(tooLarge.Ok());
}

class SmiPort : public board::PortDevice {
  public:
    explicit SmiPort(board::Machine& m) : m_(m) {}
    // The answer depends on the access width, so a helper that used the wrong width would return
    // the wrong constant.
    uint32_t PortRead(uint16_t, unsigned size) override { return size == 4 ? 0xCAFEF00D : 0x5A; }
    void PortWrite(uint16_t, uint32_t value, unsigned) override {
        writes.push_back(value);
        // A plain OutByte supplies no register block, so the pointer is null and 0 is recorded.
        registers.push_back(m_.GetSmiRegisters() ? m_.GetSmiRegisters()->value[4] : 0);
    }
    std::vector<uint32_t> writes, registers;

  private:
    board::Machine& m_;
};

TEST_F(HwaxAccess, PortHelpersUseTheirWidthAndPassRegisters) {
    SmiPort port(GetMachine());
    GetMachine().Ports().Attach(0xB2, 1, &port);
    EXPECT_EQ(hw::InByte(0xB2), 0x5A);
    EXPECT_EQ(hw::InDword(0xB2), 0xCAFEF00Du);
    hw::OutByte(0xB2, 0x20);
    HwaxRegisterBlock regs{};
    regs.value[4] = 0x7AE51000;
    hw::OutByteWithRegisters(0xB2, 0xEF, regs);
    EXPECT_EQ(port.writes, (std::vector<uint32_t>{0x20, 0xEF}));
    EXPECT_EQ(port.registers, (std::vector<uint32_t>{0, 0x7AE51000}));
}

TEST(ByteOrder, LoadsAndStoresAreLittleEndianAtAnyAlignment) {
    // Bytes 1 to 8 take the 64-bit value, 9 to 12 the 32-bit one and 13 to 14 the 16-bit one, so
    // each starts at an odd offset.
    uint8_t bytes[16] = {};
    hw::StoreLe64(bytes + 1, 0x0807060504030201);
    hw::StoreLe32(bytes + 9, 0xDDCCBBAA);
    hw::StoreLe16(bytes + 13, 0xFFEE);
    EXPECT_EQ(bytes[1], 0x01);
    EXPECT_EQ(bytes[8], 0x08);
    EXPECT_EQ(bytes[9], 0xAA);
    EXPECT_EQ(bytes[14], 0xFF);
    EXPECT_EQ(hw::LoadLe64(bytes + 1), 0x0807060504030201u);
    EXPECT_EQ(hw::LoadLe32(bytes + 9), 0xDDCCBBAAu);
    EXPECT_EQ(hw::LoadLe16(bytes + 13), 0xFFEE);
    // Straddles two stored values: bytes 7 to 10 are 07 08 AA BB, read with the lowest first as
    // 0xBBAA0807.
    EXPECT_EQ(hw::LoadLe32(bytes + 7), 0xBBAA0807u);
}

}  // namespace
